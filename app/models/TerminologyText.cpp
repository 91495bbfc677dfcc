/*
 * Text helpers that give term trimming, length and control characters one shared meaning.
 */
#include "app/models/TerminologyText.h"

namespace terminology_text {

namespace {

// U+FEFF is tested separately because Qt does not class it as a space.
bool isTrimmedAway(QChar c) {
    return c.isSpace() || c.unicode() == 0xFEFF;
}

} // namespace

QString trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedAway(text.at(begin))) {
        ++begin;
    }
    // The bound on begin makes text of nothing but whitespace end as an empty string.
    while (end > begin && isTrimmedAway(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

qsizetype codePointCount(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate without its partner is counted as one on its own.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++count;
    }
    return count;
}

bool hasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u <= 0x1F || (u >= 0x7F && u <= 0x9F)) {
            return true;
        }
    }
    return false;
}

} // namespace terminology_text
