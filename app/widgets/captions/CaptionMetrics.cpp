/*
 * Measures caption text without a widget, so a row can be sized before anything is shown. Heights
 * come from counting wrapped lines and multiplying by the style's line height, so a fallback
 * font's taller metrics do not change them.
 */
#include "app/widgets/captions/CaptionMetrics.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>

double CaptionMetrics::lineHeight(const CaptionTextStyle& style, double textScale,
                                  bool includeEmoji) {
    // No emoji is laid out; the flag only rounds the height up.
    const double preferred = style.lineHeight(textScale);
    return includeEmoji ? std::ceil(preferred) : preferred;
}

double CaptionMetrics::textHeight(const QString& text, const CaptionTextStyle& style,
                                  double textScale, double width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QFont font = style.font(textScale);
    int lines = 0;
    // Each paragraph of the text lays out on its own, as the document of the shown text does.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    // Empty paragraphs count as one line, so a trailing newline adds a line. A paragraph wrapping
    // to three lines and an empty one give four lines, or 112 at 28 px each.
    for (const QString& paragraph : paragraphs) {
        QTextLayout part(paragraph, font);
        part.setTextOption(option);
        part.beginLayout();
        int partLines = 0;
        for (QTextLine line = part.createLine(); line.isValid(); line = part.createLine()) {
            // Each line needs its width before the next is created, since the width decides where
            // the next one starts.
            line.setLineWidth(std::max(1.0, width));
            ++partLines;
        }
        part.endLayout();
        lines += std::max(partLines, 1);
    }
    return lines * style.lineHeight(textScale);
}

double CaptionMetrics::textWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}
