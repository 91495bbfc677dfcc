/*
 * Places short texts with optional dots in rows and paints them. One placement pass over the chips
 * yields their boxes, and both the height answer and the painting run it anew, so the height
 * reported for a width matches what is drawn at that width. The measuring font is also the
 * painting font, with the same scale and weight, which keeps the boxes true to the text.
 */
#include "app/widgets/captions/CaptionChipLine.h"

#include "app/widgets/captions/CaptionDisplay.h"
#include "app/widgets/captions/CaptionMetrics.h"

#include <QPainter>

#include <cmath>

CaptionChipLine::CaptionChipLine(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("caption-chips"));
}

void CaptionChipLine::setChips(std::vector<Chip> chips, double textScale) {
    if (chips == m_chips && textScale == m_scale) {
        return;
    }
    m_chips = std::move(chips);
    m_scale = textScale;
    update();
}

QStringList CaptionChipLine::texts() const {
    QStringList texts;
    for (const Chip& chip : m_chips) {
        texts << chip.text;
    }
    return texts;
}

QFont CaptionChipLine::fontFor(const Chip& chip) const {
    CaptionTextStyle style = CaptionDisplay::chipStyle(chip.colour);
    style.weight = chip.bold ? QFont::DemiBold : QFont::Normal;
    return style.font(m_scale);
}

double CaptionChipLine::lineHeight() const {
    return CaptionDisplay::chipStyle({}).lineHeight(m_scale);
}

double CaptionChipLine::chipWidth(const Chip& chip) const {
    // The 7 is the gap between dot and text, so a dot adds 14 in all; paintEvent moves the text by
    // the same sum, and the two must change together.
    const double dot = chip.dot ? kDotSize + 7 : 0;
    return dot + std::ceil(CaptionMetrics::textWidth(chip.text, fontFor(chip)));
}

// Boxes come in chip order. In a width of 100 at scale 1, chips 60 and 50 wide do not share a
// line: the second would end at 60 + 12 + 50 = 122, so it starts at x 0, y 16 + 4 = 20.
std::vector<CaptionChipLine::Placed> CaptionChipLine::place(double width) const {
    std::vector<Placed> placed;
    const double line = lineHeight();
    double x = 0;
    double y = 0;
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        // A chip wider than the row is cut to the row, and its text is elided when painted.
        const double w = std::min(chipWidth(m_chips[i]), std::max(1.0, width));
        // The test x > 0 keeps an overlong chip at the start of a line from leaving an empty line
        // above it.
        if (x > 0 && x + w > width) {
            x = 0;
            y += line + kLineGap;
        }
        placed.push_back({QRectF(x, y, w, line), i});
        x += w + kChipGap;
    }
    return placed;
}

int CaptionChipLine::heightForWidth(int width) const {
    if (m_chips.empty()) {
        return 0;
    }
    // The last chip is on the lowest line because y only grows; back() needs the check for no
    // chips above.
    return static_cast<int>(std::ceil(place(width).back().box.bottom()));
}

void CaptionChipLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Placed& item : place(width())) {
        const Chip& chip = m_chips[item.chip];
        QRectF box = item.box;
        if (chip.dot) {
            const double top = box.center().y() - kDotSize / 2.0;
            painter.setPen(Qt::NoPen);
            painter.setBrush(*chip.dot);
            painter.drawEllipse(QRectF(box.left(), top, kDotSize, kDotSize));
            box.setLeft(box.left() + kDotSize + 7);
        }
        painter.setFont(fontFor(chip));
        painter.setPen(chip.colour);
        // The spare pixel absorbs rounding between these whole-pixel metrics and the fractional
        // ones behind the box width, so a fitting text keeps its end.
        const QString text = painter.fontMetrics().elidedText(chip.text, Qt::ElideRight,
                                                              static_cast<int>(box.width()) + 1);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
}
