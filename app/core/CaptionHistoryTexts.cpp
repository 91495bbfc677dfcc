#include "app/core/CaptionHistoryTexts.h"

namespace {

// A row's translations as one text, or none when it has no translation text at all.
bool hasTranslationText(const CaptionRow& row) {
    const auto& translations = row.translations();
    return translations.size() > 1 ||
           (translations.size() == 1 && !translations[0].text().isEmpty());
}

// Joins the texts `each` gives for the rows, one a line. The length is summed first: a long
// session's text grows to megabytes, and growing it piece by piece copies it again and again.
template <typename Each> QString joinLines(const CaptionRowList& rows, Each each) {
    qsizetype length = 0;
    each(rows, [&length](const QString& text) { length += text.size() + 1; });
    QString joined;
    joined.reserve(length);
    bool first = true;
    each(rows, [&joined, &first](const QString& text) {
        if (!first) {
            joined += QLatin1Char('\n');
        }
        first = false;
        joined += text;
    });
    return joined;
}

} // namespace

QString CaptionHistoryTexts::original(const CaptionRowList& rows) {
    return joinLines(rows, [](const CaptionRowList& list, const auto& line) {
        for (const CaptionRow& row : list) {
            if (row.source() && !row.source()->text().isEmpty()) {
                line(row.source()->text());
            }
        }
    });
}

QString CaptionHistoryTexts::translated(const CaptionRowList& rows) {
    return joinLines(rows, [](const CaptionRowList& list, const auto& line) {
        for (const CaptionRow& row : list) {
            if (!hasTranslationText(row)) {
                continue;
            }
            for (const CaptionSegment& translation : row.translations()) {
                line(translation.text());
            }
        }
    });
}
