/*
 * Computes a row's height at a given width and decides whether the bilingual reader replaces the
 * plain texts there. measureAt() gathers the styles and text width, asks decideReader(), adds up
 * paddings, chips and texts, and caches the result for heightForWidth() and relayout(). The cache
 * is filled from const methods, so whatever changes the row's content, options or scale must clear
 * m_measures before the next measure.
 */
#include "app/widgets/captions/CaptionSegmentRow.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/widgets/captions/CaptionChipLine.h"
#include "app/widgets/captions/CaptionLayout.h"
#include "app/widgets/captions/CaptionMetrics.h"
#include "app/widgets/captions/CaptionRowBox.h"
#include "app/widgets/captions/CaptionText.h"

#include <QLabel>

#include <cmath>

// How tall a row is at a width, and whether it shows the reader there.

struct CaptionSegmentRow::MeasureInputs {
    OrvantaTokens tokens;
    CaptionTextStyle translation;
    CaptionTextStyle source;
    double inner = 0;
    QString sourceText;
};

CaptionSegmentRow::MeasureInputs CaptionSegmentRow::measureInputs(int width) const {
    MeasureInputs in{OrvantaTokens::of(this), {}, {}, 0, sourceString()};
    in.translation = CaptionDisplay::translationStyle(m_options.density, in.tokens);
    in.source = CaptionDisplay::sourceStyle(m_options.density, in.tokens);
    in.inner = std::max(1, width - 2 * CaptionRowBox::kPaddingH);
    return in;
}

bool CaptionSegmentRow::decideReader(const MeasureInputs& in,
                                     CaptionLayout::RowMeasure* measured) const {
    if (!m_row) {
        return false;
    }
    const bool bilingual = m_options.view == CaptionView::bilingual;
    // A frozen decision counts only in the bilingual view with a height limit. It returns before
    // any text is shaped, so `measured` stays unset and measureAt() shapes the texts itself if it
    // needs them.
    if (m_options.availableHeight && bilingual && m_readerOverride) {
        return *m_readerOverride;
    }
    CaptionLayout::RowMeasure measure;
    measure.availableHeight = m_options.availableHeight;
    measure.bilingual = bilingual;
    measure.sourceEmpty = in.sourceText.isEmpty();
    if (measure.availableHeight && bilingual && !measure.sourceEmpty) {
        measure.translationHeight =
            shapedHeight(m_translation, m_row->translated(), in.translation, in.inner);
        measure.sourceHeight = shapedHeight(m_source, in.sourceText, in.source, in.inner);
        if (measured) {
            *measured = measure;
        }
    }
    measure.translationLine = CaptionMetrics::lineHeight(in.translation, m_scale);
    measure.sourceLine = CaptionMetrics::lineHeight(in.source, m_scale);
    return CaptionLayout::rowNeedsReader(measure);
}

const CaptionSegmentRow::Measure& CaptionSegmentRow::measureAt(int width) const {
    for (const Measure& cached : m_measures) {
        if (cached.width == width) {
            return cached;
        }
    }
    Measure& slot = m_measures[m_nextMeasure];
    // Slots are filled 0, 1, 2 and then 0 again, so a fourth width replaces the oldest entry, and
    // a reference still held to that entry then shows the new width.
    m_nextMeasure = (m_nextMeasure + 1) % m_measures.size();
    Measure m;
    m.width = width;
    // This entry of height 0 does not outlive the first present(), which clears the cache.
    if (!m_row) {
        slot = m;
        return slot;
    }
    const MeasureInputs in = measureInputs(width);
    const OrvantaTokens& tokens = in.tokens;
    const CaptionTextStyle& t = in.translation;
    const CaptionTextStyle& s = in.source;
    const double inner = in.inner;
    const QString& source = in.sourceText;
    // The live tail's decision measured both texts at this width already: shaping a caption
    // is the dearest part of a repaint, so it is done once.
    CaptionLayout::RowMeasure measured;
    m.reader = decideReader(in, &measured);
    m.chipLine = !m_chips->chips().empty();
    m.chipHeight = m.chipLine ? m_chips->heightForWidth(static_cast<int>(inner)) : 0;
    const double chipBlock = m.chipLine ? m.chipHeight + CaptionRowBox::kChipGapBelow : 0;
    if (m.reader) {
        const double minimum = CaptionLayout::rowMinimumHeight(
            m.chipLine, CaptionMetrics::lineHeight(t, m_scale),
            CaptionMetrics::lineHeight(s, m_scale),
            CaptionMetrics::lineHeight(CaptionDisplay::chipStyle({}), m_scale));
        // Needs decideReader() to answer true only when there is an available height: the override
        // path checks that itself, the other path relies on rowNeedsReader().
        m.height = CaptionLayout::rowReaderHeight(*m_options.availableHeight, minimum);
        slot = m;
        return slot;
    }
    const QString translated = m_row->translated();
    const bool textsMeasured = measured.availableHeight.has_value();
    // An empty translation still takes room: the placeholder's height is used, even if
    // decideReader() measured the empty string.
    const double translationHeight =
        translated.isEmpty()
            ? CaptionMetrics::textHeight(m_placeholder->text(),
                                         CaptionRowBox::placeholderStyle(tokens), m_scale, inner)
            : (textsMeasured ? measured.translationHeight
                             : shapedHeight(m_translation, translated, t, inner));
    const double sourceHeight =
        source.isEmpty()
            ? 0
            : (textsMeasured ? measured.sourceHeight : shapedHeight(m_source, source, s, inner));
    m.translationHeight = translationHeight;
    m.sourceHeight = sourceHeight;
    double texts = 0;
    switch (m_options.view) {
    case CaptionView::bilingual:
        texts = translationHeight + (source.isEmpty() ? 0 : CaptionRowBox::kTextGap + sourceHeight);
        break;
    case CaptionView::original:
        // Zero for an empty source, which leaves the row just its paddings and chips.
        texts = sourceHeight;
        break;
    case CaptionView::translation:
        texts = translationHeight;
        break;
    }
    // Must add up to what relayout() places. With chips of 20, a translation of 40 and a source of
    // 20, the bilingual view gives 20 + 26 + 40 + 8 + 20 = 114; relayout() puts the source at 84,
    // so it ends at 104, above the bottom padding of 10.
    m.height = 2 * CaptionRowBox::kPaddingV + chipBlock + texts;
    slot = m;
    return slot;
}

double CaptionSegmentRow::shapedHeight(CaptionText* shown, const QString& text,
                                       const CaptionTextStyle& style, double width) const {
    // The shown text lays itself out for painting anyway: at the same width and style its
    // height is the measure, and the caption is shaped once.
    if (shown && shown->wrapWidth() == static_cast<int>(width) && shown->caption() == text &&
        shown->captionStyle() == style && shown->textScale() == m_scale) {
        // Reached only at the widget's own wrap width, since laying its document out at another
        // width would rewrap the text on screen.
        return shown->layoutHeight(width);
    }
    ++m_separateShapings;
    return CaptionMetrics::textHeight(text, style, m_scale, width);
}

int CaptionSegmentRow::heightForWidth(int width) const {
    // Rounded up, so a height of 100.2 gives 101 and the last line is not cut.
    return static_cast<int>(std::ceil(measureAt(width).height));
}

QSize CaptionSegmentRow::sizeHint() const {
    // At width 0 the texts would be measured one pixel wide and the hint would be extremely tall,
    // so 600 stands in.
    const int width = this->width() > 0 ? this->width() : 600;
    return {width, heightForWidth(width)};
}

QSize CaptionSegmentRow::minimumSizeHint() const {
    // The width is 33: both paddings and the single pixel that measuring grants the texts at
    // least.
    return {2 * CaptionRowBox::kPaddingH + 1, 0};
}
