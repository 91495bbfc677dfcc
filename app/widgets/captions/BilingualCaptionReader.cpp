/*
 * Shows a translation above its source text, each in a clipped slot with an optional label and its
 * own reading pane. Setters store what they are given and pass it to the current panes, so that
 * panes rebuilt for a new segment can be filled from the same members. Whatever affects sizes ends
 * in relayout, which takes the slot heights from CaptionLayout, places the children from top to
 * bottom and notes where the divider goes for paintEvent to draw.
 */
#include "app/widgets/captions/BilingualCaptionReader.h"

#include "app/gen_l10n/L10n.h"
#include "app/widgets/captions/CaptionLabelLine.h"
#include "app/widgets/captions/CaptionLayout.h"
#include "app/widgets/captions/CaptionMetrics.h"
#include "app/widgets/captions/CaptionReadingPane.h"
#include "app/widgets/captions/TextScale.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

BilingualCaptionReader::BilingualCaptionReader(const QString& translationKey,
                                               const QString& sourceKey, QWidget* parent)
    : QWidget(parent)
    , m_translationKey(translationKey)
    , m_sourceKey(sourceKey)
    , m_hint(new CaptionLabelLine(this))
    , m_translationSlot(new QWidget(this))
    , m_sourceSlot(new QWidget(this))
    , m_translationLabel(new CaptionLabelLine(m_translationSlot))
    , m_sourceLabel(new CaptionLabelLine(m_sourceSlot)) {
    m_hint->setObjectName(QStringLiteral("reader-size-hint"));
    m_translationSlot->setObjectName(QStringLiteral("translation-slot"));
    m_sourceSlot->setObjectName(QStringLiteral("source-slot"));
    for (QWidget* slot : {m_translationSlot, m_sourceSlot}) {
        // Each slot clips what it holds.
        slot->setAttribute(Qt::WA_NoSystemBackground);
    }
    // Needs both slots, which are the parents of the panes.
    makePanes();
    setLabelColor(palette().color(QPalette::PlaceholderText));
}

CaptionReadingPane* BilingualCaptionReader::translationPane() const {
    return m_translation;
}

CaptionReadingPane* BilingualCaptionReader::sourcePane() const {
    return m_source;
}

// Replaces both panes with new ones carrying the current segment key, then restores follow mode,
// styles and texts from the members. The new panes have no geometry yet, so a caller must lay out
// afterwards, except during construction, where the first resize does it.
void BilingualCaptionReader::makePanes() {
    // Later, not now: a pane's own review signal may have led here.
    for (CaptionReadingPane* old : {m_translation.data(), m_source.data()}) {
        // Null on the first call, from the constructor.
        if (old) {
            old->hide();
            // A replaced pane lives until the event loop deletes it; disconnecting keeps its late
            // signals from being passed on as if they came from the current one.
            old->disconnect(this);
            old->deleteLater();
        }
    }
    m_translation = new CaptionReadingPane(m_translationKey, m_translationSlot);
    m_source = new CaptionReadingPane(m_sourceKey, m_sourceSlot);
    m_translation->setObjectName(m_translationKey + QLatin1Char(':') + m_segmentKey);
    m_source->setObjectName(m_sourceKey + QLatin1Char(':') + m_segmentKey);
    for (CaptionReadingPane* pane : {m_translation.data(), m_source.data()}) {
        pane->setFollow(m_follow);
        connect(pane, &CaptionReadingPane::reviewStarted, this,
                &BilingualCaptionReader::reviewStarted);
        pane->show();
    }
    m_translation->setStyle(m_translationStyle);
    m_source->setStyle(m_sourceStyle);
    m_translation->setText(m_translationText);
    m_source->setText(m_sourceText);
}

void BilingualCaptionReader::setSegmentKey(const QString& segmentKey) {
    if (segmentKey == m_segmentKey) {
        return;
    }
    // Must be stored before the panes are made, as their object names include it.
    m_segmentKey = segmentKey;
    makePanes();
    relayout();
}

void BilingualCaptionReader::setTexts(const QString& translation, const QString& source) {
    // An empty source hides its slot, so a text change can alter the layout. With the source
    // switched on, going from "" to "Hello" turns this from false to true and triggers a relayout;
    // going from "Hello" to "Hello there" does not.
    const bool sourceShownBefore = showsSource();
    m_translationText = translation;
    m_sourceText = source;
    m_translation->setText(translation);
    m_source->setText(source);
    if (sourceShownBefore != showsSource()) {
        relayout();
    }
}

void BilingualCaptionReader::setStyles(const CaptionTextStyle& translation,
                                       const CaptionTextStyle& source) {
    if (translation == m_translationStyle && source == m_sourceStyle) {
        return;
    }
    m_translationStyle = translation;
    m_sourceStyle = source;
    m_translation->setStyle(translation);
    m_source->setStyle(source);
    relayout();
}

void BilingualCaptionReader::setFollow(bool follow) {
    m_follow = follow;
    m_translation->setFollow(follow);
    m_source->setFollow(follow);
}

void BilingualCaptionReader::setShowSource(bool show) {
    if (show != m_showSource) {
        m_showSource = show;
        relayout();
    }
}

void BilingualCaptionReader::setShowLabels(bool show) {
    if (show != m_showLabels) {
        m_showLabels = show;
        relayout();
    }
}

void BilingualCaptionReader::setLabelColor(const QColor& colour) {
    // Kept because relayout and paintEvent read it too: the divider is drawn in a fainter version
    // of the label colour.
    m_labelColor = colour;
    const CaptionTextStyle style = labelStyle(colour);
    for (CaptionLabelLine* label : {m_hint, m_translationLabel, m_sourceLabel}) {
        label->setFont(style.font(TextScale::of(this)));
        label->setLineHeight(style.lineHeight(TextScale::of(this)));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    update();
}

CaptionTextStyle BilingualCaptionReader::labelStyle(const QColor& colour) {
    // Size, weight and line height factor are fixed and only the colour varies, so a colour change
    // needs a repaint but no relayout.
    return CaptionTextStyle{12, QFont::Normal, 7.0 / 6.0, colour};
}

bool BilingualCaptionReader::showsSource() const {
    return m_showSource && !m_sourceText.isEmpty();
}

void BilingualCaptionReader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void BilingualCaptionReader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // Enough for a language change, because relayout picks the hint text anew and ends by
        // setting the labels.
        relayout();
    }
}

// Places hint, translation, divider and source from the top down, in whole pixels. For slot values
// of 14.6, 100.9 and 8.6 in a reader 300 high: the hint takes 14, the translation 100 and the
// divider 9, so the source starts at 123 and gets the remaining 177.
void BilingualCaptionReader::relayout() {
    const double scale = TextScale::of(this);
    const double LL = CaptionMetrics::lineHeight(labelStyle(m_labelColor), scale);
    const double T = CaptionMetrics::lineHeight(m_translationStyle, scale, true);
    const double S = CaptionMetrics::lineHeight(m_sourceStyle, scale, true);
    const bool both = showsSource();
    const CaptionLayout::ReaderSlots slots =
        CaptionLayout::readerSlots(height(), T, S, LL, m_showLabels, both);
    m_small = slots.small;

    int top = 0;
    m_hint->setVisible(slots.small);
    if (slots.small) {
        const int hint = static_cast<int>(std::floor(slots.hint));
        m_hint->setGeometry(0, 0, width(), hint);
        m_hint->setLineHeight(LL);
        m_hint->setText(
            L10n::pickForLocaleOf(this, QStringLiteral("Enlarge the window to read both languages"),
                                  QStringLiteral("放大窗口以同时阅读双语")));
        top = hint;
    }
    const int translation = static_cast<int>(std::floor(slots.translation));
    placeSlot(m_translationSlot, m_translationLabel, m_translation, top, translation);
    top += translation;
    // A top of -1 tells paintEvent that there is no divider.
    m_dividerTop = both ? top : -1;
    m_dividerHeight = static_cast<int>(std::round(slots.divider));
    top += both ? m_dividerHeight : 0;
    m_sourceSlot->setVisible(both);
    if (both) {
        // The source takes whatever is left rather than its computed height, so pixels lost in
        // rounding leave no gap at the bottom.
        placeSlot(m_sourceSlot, m_sourceLabel, m_source, top, std::max(0, height() - top));
    }
    retranslate();
    update();
}

void BilingualCaptionReader::placeSlot(QWidget* slot, CaptionLabelLine* label,
                                       CaptionReadingPane* pane, int top, int height) {
    slot->setGeometry(0, top, width(), height);
    const double LL = CaptionMetrics::lineHeight(labelStyle(m_labelColor), TextScale::of(this));
    // The label never exceeds its slot: with a line height of 14, a slot of 100 splits into 14 and
    // 86, while a slot of 10 gives the label all 10 and the pane 0.
    const int labelHeight = m_showLabels ? std::min(height, static_cast<int>(std::ceil(LL))) : 0;
    label->setLineHeight(LL);
    label->setVisible(m_showLabels);
    label->setGeometry(0, 0, width(), labelHeight);
    pane->setGeometry(0, labelHeight, width(), std::max(0, height - labelHeight));
}

void BilingualCaptionReader::retranslate() {
    const QString translation =
        L10n::pickForLocaleOf(this, QStringLiteral("Translation"), QStringLiteral("译文"));
    const QString original =
        L10n::pickForLocaleOf(this, QStringLiteral("Original"), QStringLiteral("原文"));
    m_translationLabel->setText(translation);
    m_sourceLabel->setText(original);
    // Set on the slots as well, so the two texts can be told apart by assistive tools even when
    // the labels are hidden.
    m_translationSlot->setAccessibleName(translation);
    m_sourceSlot->setAccessibleName(original);
}

void BilingualCaptionReader::paintEvent(QPaintEvent*) {
    if (m_dividerTop < 0 || m_dividerHeight <= 0) {
        return;
    }
    QPainter painter(this);
    QColor line = m_labelColor;
    line.setAlphaF(0.35);
    // A one-pixel line in the middle of the gap: a divider at 114 that is 9 high is drawn at 114 +
    // 4 = 118.
    painter.fillRect(QRect(0, m_dividerTop + m_dividerHeight / 2, width(), 1), line);
}
