/*
 * Lays out the label's text itself, so that measuring and painting agree on where lines break and
 * where the text is cut. One routine produces the lines for a width, and the height, the elision
 * test and the painting all call it afresh without a cache. QLabel supplies the text, the font and
 * the preferred width, but its own painting is bypassed.
 */
#include "app/design_system/ClampedLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

// At least one line is enforced because visibleLines() compares with m_maxLines - 1; with 0 that
// would never match and nothing would be clamped.
ClampedLabel::ClampedLabel(int maxLines, QWidget* parent)
    : QLabel(parent)
    , m_maxLines(std::max(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QStringList ClampedLabel::visibleLines(int width) const {
    QStringList lines;
    const QString whole = text();
    if (whole.isEmpty() || width <= 0) {
        return lines;
    }
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before textLength() is read, as this is what breaks the line and
        // fixes where the next one starts.
        line.setLineWidth(width);
        if (lines.size() == m_maxLines - 1) {
            // The last line shown takes the rest of the text, elided when it does not fit.
            const QString rest = whole.mid(line.textStart()).simplified();
            lines.append(fontMetrics().elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(whole.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

bool ClampedLabel::isElided(int width) const {
    const QStringList lines = visibleLines(width);
    return !lines.isEmpty() && lines.last().endsWith(QChar(0x2026));
}

// Margins come off the width first, to match the contentsRect() used for painting. Empty text
// still takes one line; three lines of 20 with margins of 4 above and below give 68.
int ClampedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const auto lines = qsizetype(visibleLines(width - margins.left() - margins.right()).size());
    return int(std::max<qsizetype>(1, lines)) * fontMetrics().lineSpacing() + margins.top() +
           margins.bottom();
}

// Only the width comes from QLabel, whose height would count the lines beyond the limit.
QSize ClampedLabel::sizeHint() const {
    const int width = QLabel::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().lineSpacing()};
}

void ClampedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    const QRect area = contentsRect();
    int y = area.top();
    for (const QString& line : visibleLines(area.width())) {
        // TextSingleLine keeps the painter from breaking a line a second time.
        painter.drawText(QRect(area.left(), y, area.width(), fontMetrics().lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += fontMetrics().lineSpacing();
    }
}
