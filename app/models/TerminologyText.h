#pragma once

#include <QString>

namespace terminology_text {

// Removes leading and trailing Unicode whitespace, the byte-order mark included.
QString trimmed(const QString& text);
// Code points, a surrogate pair counting once.
qsizetype codePointCount(const QString& text);
// Holds a character of U+0000..U+001F or U+007F..U+009F.
bool hasControlCharacter(const QString& text);

} // namespace terminology_text
