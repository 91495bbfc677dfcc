/*
 * Lays out a row or column of buttons on a rounded track and shows which one matches the selected
 * value. Options and segment buttons are two parallel vectors: a segment holds its index and reads
 * icon and label from the owner when painting, so both must keep the same length and order. A
 * click emits the option's value; the look changes once the owner calls setSelected, which reaches
 * the buttons through refreshSegments. Each button animates its own level between 0 and 1, and the
 * track reads that level to draw the shadow beneath it.
 */
#include "app/widgets/session/SegmentedChoice.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/SegmentedChoiceColours.h"
#include "app/design_system/TypeScale.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTrackPadding = 3;
constexpr int kSegmentHeight = 34;
constexpr int kIconSize = 15;
// Fill and shadow of the selected segment change over this time, easing out.
constexpr int kSelectionMillis = 160;
// Sets both how many pixels the shadow grows outwards and, plus one, how many layers are drawn.
constexpr double kShadowBlur = 3;

QFont segmentFont(bool selected) {
    QFont font;
    font.setFamilies(TypeScale::families());
    font.setPixelSize(13);
    font.setWeight(selected ? QFont::DemiBold : QFont::Medium);
    return font;
}

} // namespace

// One segment: an icon and a label, drawn by its state.
class SegmentedChoice::Segment : public QAbstractButton {
public:
    Segment(SegmentedChoice* owner, std::size_t index)
        : QAbstractButton(owner)
        , m_owner(owner)
        , m_index(index)
        , m_selection(new QVariantAnimation(this)) {
        // The checked state records whether the segment is selected; nextCheckState below keeps
        // clicks from toggling it.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        m_selection->setDuration(kSelectionMillis);
        m_selection->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_selection, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_level = v.toDouble();
            update();
            m_owner->update(); // the shadow lies on the track
        });
    }
    bool centred = true;

    // Shows the selected look or not; animated once the segment is on screen.
    void setSelected(bool selected) {
        const double target = selected ? 1.0 : 0.0;
        // The checked flag holds the target and m_level the progress, so comparing with the flag
        // detects a real change even in mid-animation.
        const bool changing = isChecked() != selected;
        setChecked(selected);
        if (!changing) {
            return; // a running change already heads there
        }
        m_selection->stop();
        if (!isVisible()) {
            // A hidden segment takes its final look at once, so nothing is left to animate when
            // the control first appears.
            m_level = target;
            update();
            return;
        }
        // Starts from the level now shown, so a change reversed at 0.6 runs from 0.6 back to 0
        // without a jump.
        m_selection->setStartValue(m_level);
        m_selection->setEndValue(target);
        m_selection->start();
    }
    double level() const { return m_level; }

protected:
    // The base class would toggle the checked state on a click; doing nothing leaves the selection
    // to setSelected.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        const SegmentOption& option = m_owner->m_options[m_index];
        const OrvantaTokens tokens = OrvantaTokens::of(this);
        const bool selected = isChecked();
        const bool enabled = isEnabled();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_level > 0) {
            QColor fill = SegmentedChoiceColours::selectedFill(tokens.brightness());
            // The fill fades with the level, while the colours and font weight below follow the
            // checked state and switch at once.
            fill.setAlphaF(m_level);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(box, 7, 7);
        }
        const QColor colour = selected  ? tokens.textPrimary
                              : enabled ? tokens.textSecondary
                                        : tokens.textTertiary;
        // A disabled selected segment keeps the primary text colour but loses the link colour on
        // its icon.
        const QColor iconColour = selected && enabled ? tokens.link : colour;
        const QFont font = segmentFont(selected);
        const double labelWidth = QFontMetricsF(font).horizontalAdvance(option.label);
        const double content = kIconSize + 6 + labelWidth;
        double left = 8;
        if (centred) {
            // A segment 200 wide with a label of 60 has 15 + 6 + 60 = 81 of content and starts at
            // 59.5; one that is too narrow starts at 8 and elides its label.
            left = std::max(8.0, (width() - content) / 2);
        }
        painter.drawPixmap(
            QPointF(left, (height() - kIconSize) / 2.0),
            IconFont::pixmap(option.icon, kIconSize, iconColour, devicePixelRatioF()));
        painter.setFont(font);
        painter.setPen(colour);
        // The 14 are the 6 px gap after the icon and 8 px kept free at the right: with left at 8
        // and a width of 200, the text runs from 29 to 192.
        const QRectF text(left + kIconSize + 6, 0, std::max(0.0, width() - left - kIconSize - 14),
                          height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(option.label, Qt::ElideRight,
                                                          static_cast<int>(text.width())));
    }

private:
    SegmentedChoice* m_owner;
    std::size_t m_index;
    QVariantAnimation* m_selection;
    double m_level = 0;
};

SegmentedChoice::SegmentedChoice(QWidget* parent)
    : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height depends on the width because a narrow control stacks its segments.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SegmentedChoice::setOptions(std::vector<SegmentOption> options) {
    // The size check comes first because std::equal reads as many elements of m_options as the new
    // list has. A new order, value or key counts as different segments.
    const bool sameSegments = options.size() == m_options.size() &&
                              std::equal(options.begin(), options.end(), m_options.begin(),
                                         [](const SegmentOption& a, const SegmentOption& b) {
                                             return a.value == b.value && a.key == b.key;
                                         });
    if (sameSegments) {
        // The same segments with new labels or states: kept, so focus and hover stay.
        m_options = std::move(options);
        for (std::size_t i = 0; i < m_options.size(); ++i) {
            m_segments[i]->setText(m_options[i].label);
            m_segments[i]->setAccessibleName(m_options[i].label);
        }
        refreshSegments();
        updateGeometry();
        relayout();
        return;
    }
    // Deleting the buttons also drops their click connections, whose captured indices refer to the
    // old options.
    for (Segment* segment : m_segments) {
        delete segment;
    }
    m_segments.clear();
    m_options = std::move(options);
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        auto* segment = new Segment(this, i);
        if (!m_options[i].key.isEmpty()) {
            segment->setObjectName(m_options[i].key);
        }
        segment->setText(m_options[i].label);
        segment->setAccessibleName(m_options[i].label);
        connect(segment, &QAbstractButton::clicked, this, [this, i] {
            // Also when already selected: the owner decides what a repeated choice means.
            Q_EMIT changed(m_options[i].value);
        });
        // A child added to a parent that is already visible stays hidden until it is shown.
        segment->show();
        m_segments.push_back(segment);
    }
    // m_selected survives a change of options, so a new segment with that value is selected again.
    refreshSegments();
    updateGeometry();
    relayout();
}

void SegmentedChoice::setSelected(const QVariant& value) {
    // Emits nothing, so an owner can call this from its handler of changed without a loop. A value
    // that no option has leaves all segments unselected.
    m_selected = value;
    refreshSegments();
}

void SegmentedChoice::setInteractive(bool interactive) {
    if (interactive == m_interactive) {
        return;
    }
    m_interactive = interactive;
    if (interactive) {
        setGraphicsEffect(nullptr);
    } else {
        // The effect covers the child widgets too, so one opacity fades track and segments
        // together; installing null above deletes it again.
        auto* faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(0.6);
        setGraphicsEffect(faded);
    }
    refreshSegments();
}

void SegmentedChoice::setVertical(bool vertical) {
    if (vertical != m_vertical) {
        m_vertical = vertical;
        updateGeometry();
        relayout();
    }
}

void SegmentedChoice::refreshSegments() {
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        Segment* segment = m_segments[i];
        segment->setEnabled(m_interactive && m_options[i].enabled);
        segment->setSelected(m_selected.isValid() && m_options[i].value == m_selected);
        // Needed although setSelected repaints on a change: it returns early for an unchanged
        // state, when the label or icon may still be new.
        segment->update();
    }
}

double SegmentedChoice::widestLabel() const {
    double widest = 0;
    for (const SegmentOption& option : m_options) {
        // Measures in the selected weight whatever the state, so moving the selection cannot
        // switch between row and column.
        widest = std::max(widest, QFontMetricsF(segmentFont(true)).horizontalAdvance(option.label));
    }
    return widest;
}

bool SegmentedChoice::stacksAt(double width, std::size_t count, double widestLabel) {
    // 37 is what a segment needs around its label: 8 + 15 + 6 + 8. Three segments in 300 get 100
    // each, so a widest label of 60 (97) stays in a row and one of 64 (101) stacks.
    return count > 0 && width / static_cast<double>(count) < widestLabel + 37;
}

bool SegmentedChoice::stackedAt(int width) const {
    return m_vertical ||
           stacksAt(std::max(0, width - 2 * kTrackPadding), m_options.size(), widestLabel());
}

int SegmentedChoice::heightForWidth(int width) const {
    // Three options give 6 + 34 = 40 in a row and 6 + 102 = 108 stacked.
    const int rows = stackedAt(width) ? static_cast<int>(m_options.size()) : 1;
    return 2 * kTrackPadding + rows * kSegmentHeight;
}

QSize SegmentedChoice::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 220;
    return {width, heightForWidth(width)};
}

QSize SegmentedChoice::minimumSizeHint() const {
    // At width 0 a control with options counts as stacked, so the minimum height is that of the
    // column, even if it ends up as a row.
    return {2 * kTrackPadding + 40, heightForWidth(0)};
}

void SegmentedChoice::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SegmentedChoice::relayout() {
    const bool stacked = stackedAt(width());
    // Switching between row and column changes the height, so the parent layout is told to ask for
    // it again.
    if (stacked != m_stacked) {
        m_stacked = stacked;
        updateGeometry();
    }
    const int inner = std::max(0, width() - 2 * kTrackPadding);
    const int count = static_cast<int>(m_segments.size());
    for (int i = 0; i < count; ++i) {
        Segment* segment = m_segments[static_cast<std::size_t>(i)];
        segment->centred = !stacked;
        if (stacked) {
            segment->setGeometry(kTrackPadding, kTrackPadding + i * kSegmentHeight, inner,
                                 kSegmentHeight);
        } else {
            // Both edges come from the running product, not from a rounded width: an inner width
            // of 100 for three segments gives 33, 33 and 34, without gaps or a leftover pixel.
            const int left = kTrackPadding + inner * i / count;
            const int right = kTrackPadding + inner * (i + 1) / count;
            segment->setGeometry(left, kTrackPadding, right - left, kSegmentHeight);
        }
    }
}

void SegmentedChoice::paintEvent(QPaintEvent*) {
    const Brightness brightness = OrvantaTokens::of(this).brightness();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SegmentedChoiceColours::track(brightness));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    // The selected segment's shadow: offset 1 px down, blurred over 3 px, drawn as layers that
    // fade outwards (the segment paints its fill over the middle).
    for (const Segment* segment : m_segments) {
        if (segment->level() <= 0) {
            continue;
        }
        // Scaling by the level lets the shadow fade in step with the segment's fill.
        const double alpha = SegmentedChoiceColours::shadowOpacity(brightness) * segment->level();
        const QRectF box = QRectF(segment->geometry()).translated(0, 1);
        for (int layer = 0; layer <= static_cast<int>(kShadowBlur); ++layer) {
            const double grow = kShadowBlur - layer;
            QColor shadow(Qt::black);
            // Four layers grow by 3, 2, 1 and 0 px with a quarter of the opacity each, so the
            // outermost ring is covered once and the middle four times. The corner radius grows
            // with the box, which keeps the rings concentric.
            shadow.setAlphaF(alpha / (kShadowBlur + 1));
            painter.setBrush(shadow);
            painter.drawRoundedRect(box.adjusted(-grow, -grow, grow, grow), 7 + grow, 7 + grow);
        }
    }
}

double SegmentedChoice::selectionLevel(const QVariant& value) const {
    // Options and segments share an index; the first equal value wins, and an unknown value gives
    // 0.
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        if (m_options[i].value == value) {
            return m_segments[i]->level();
        }
    }
    return 0;
}

QAbstractButton* SegmentedChoice::segment(const QVariant& value) const {
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        if (m_options[i].value == value) {
            return m_segments[i];
        }
    }
    return nullptr;
}
