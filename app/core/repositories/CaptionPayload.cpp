/*
 * Writes a caption segment as compact JSON and reads it back, with a quick path for text in the
 * writer's own form. encodeInto appends the fields in a fixed order through the small append
 * helpers. decode first tries decodeCanonical, where a PayloadScanner moves a single position
 * through the text and accepts only those keys, in that order and spelling. At the first mismatch
 * that attempt is dropped, and decode reads the same text from its start with the general JSON
 * reader. Writer and scanner must change together, or newly written payloads miss the quick path.
 */
#include "app/core/repositories/CaptionPayload.h"

#include "toolkit/core/BoundedJson.h"
#include "toolkit/core/Errors.h"

#include <QByteArrayView>

#include <nlohmann/json.hpp>

#include <charconv>
#include <initializer_list>
#include <stdexcept>

namespace {

constexpr char kPayloadHex[] = "0123456789abcdef";

// An empty text counts as ASCII and is then written as a pair of quotes.
bool isAsciiText(const QString& value) {
    for (QChar c : value) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

// One byte of UTF-8 text, escaped as the JSON writer does: quote, backslash and control
// characters only; everything else passes through.
void appendPayloadByte(std::string& out, unsigned char c) {
    if (c >= 0x20 && c != '"' && c != '\\') {
        out += static_cast<char>(c);
        return;
    }
    switch (c) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default:
        out += "\\u00";
        out += kPayloadHex[c >> 4];
        out += kPayloadHex[c & 0xF];
    }
}

void appendPayloadText(std::string& out, const QString& value) {
    out += '"';
    if (isAsciiText(value)) {
        // Most caption fields (ids, sources, languages) are ASCII: no conversion needed.
        for (QChar c : value) {
            appendPayloadByte(out, static_cast<unsigned char>(c.unicode()));
        }
    } else {
        const QByteArray utf8 = value.toUtf8();
        // Escaping byte by byte cannot split a character: every byte of a multi-byte UTF-8
        // sequence is 0x80 or above, so none of them looks like a quote, a backslash or a control
        // character.
        for (char c : utf8) {
            appendPayloadByte(out, static_cast<unsigned char>(c));
        }
    }
    out += '"';
}

void appendPayloadOptional(std::string& out, const std::optional<QString>& value) {
    if (value) {
        appendPayloadText(out, *value);
    } else {
        out += "null";
    }
}

void appendPayloadInteger(std::string& out, qint64 value) {
    // The longest qint64, -9223372036854775808, takes 20 characters, so the conversion fits and
    // its error code needs no check.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// Reads the canonical form only: fixed key order, no white space, integers without a
// sign of plus or leading zeros, and only the escapes the writer produces.
class PayloadScanner {
public:
    explicit PayloadScanner(std::string_view text)
        : m_text(text) {}

    // Moves on only after a full match. The optional readers rely on this: when "null" does not
    // match, the position still stands at the start of the value.
    bool literal(std::string_view expected) {
        if (m_text.substr(m_pos, expected.size()) != expected) {
            return false;
        }
        m_pos += expected.size();
        return true;
    }
    bool atEnd() const { return m_pos == m_text.size(); }

    // Reads a quoted string in two passes: the first finds the closing quote and notes whether
    // there are escapes or non-ASCII bytes, the second undoes the escapes if there are any. On
    // failure the position may be left inside the string, so the scan must be given up after a
    // false.
    bool text(QString& out) {
        if (!literal("\"")) {
            return false;
        }
        const std::size_t start = m_pos;
        bool ascii = true;
        bool escaped = false;
        for (; m_pos < m_text.size(); ++m_pos) {
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                break;
            }
            // The writer escapes control characters, so a raw one means the text is not canonical.
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                escaped = true;
                // Stepping over the next character keeps an escaped quote from ending the string.
                ++m_pos; // the escaped character is checked below
            }
            ascii = ascii && c < 0x80;
        }
        // The test needs >= and not ==: when the text ends in a backslash, the extra step plus the
        // loop's own leaves the position one past the size.
        if (m_pos >= m_text.size()) {
            return false;
        }
        const std::string_view raw = m_text.substr(start, m_pos - start);
        ++m_pos;
        if (startsWithByteOrderMark(raw)) {
            return false;
        }
        if (!escaped) {
            // fromUtf8 replaces malformed bytes instead of failing, and the text would then not be
            // written back as it was read.
            if (!ascii && !QByteArrayView(raw.data(), qsizetype(raw.size())).isValidUtf8()) {
                return false;
            }
            out = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
            return true;
        }
        std::string plain;
        plain.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\') {
                plain += raw[i];
                continue;
            }
            if (++i >= raw.size()) {
                return false;
            }
            switch (raw[i]) {
            case '"':
                plain += '"';
                break;
            case '\\':
                plain += '\\';
                break;
            case 'b':
                plain += '\b';
                break;
            case 'f':
                plain += '\f';
                break;
            case 'n':
                plain += '\n';
                break;
            case 'r':
                plain += '\r';
                break;
            case 't':
                plain += '\t';
                break;
            case 'u': {
                // Only a control character without a short escape is written this way.
                if (raw.substr(i + 1, 2) != "00" || i + 4 >= raw.size()) {
                    return false;
                }
                const int high = hexDigit(raw[i + 3]);
                const int low = hexDigit(raw[i + 4]);
                const int value = high * 16 + low;
                if (high < 0 || low < 0 || value >= 0x20 || value == '\b' || value == '\f' ||
                    value == '\n' || value == '\r' || value == '\t') {
                    return false;
                }
                plain += static_cast<char>(value);
                // Moves to the last hex digit; the loop's own increment then goes past it.
                i += 4;
                break;
            }
            default:
                // Valid JSON such as an escaped slash ends here too, since the writer leaves a
                // slash as it is.
                return false;
            }
        }
        if (startsWithByteOrderMark(plain) ||
            (!ascii && !QByteArrayView(plain.data(), qsizetype(plain.size())).isValidUtf8())) {
            return false;
        }
        out = QString::fromUtf8(plain.data(), qsizetype(plain.size()));
        return true;
    }

    // One of `names` as a plain string; answers its position, or -1.
    int name(std::initializer_list<std::string_view> names) {
        const std::string_view rest = m_text.substr(m_pos);
        int index = 0;
        for (std::string_view candidate : names) {
            // The 2 counts both quotes. Requiring the closing one right after the name keeps
            // "partial" from matching a longer word that starts with it.
            if (rest.size() >= candidate.size() + 2 && rest[0] == '"' &&
                rest.substr(1, candidate.size()) == candidate &&
                rest[candidate.size() + 1] == '"') {
                m_pos += candidate.size() + 2;
                return index;
            }
            ++index;
        }
        return -1;
    }

    bool optionalText(std::optional<QString>& out) {
        if (literal("null")) {
            out.reset();
            return true;
        }
        QString value;
        if (!text(value)) {
            return false;
        }
        out = std::move(value);
        return true;
    }

    // Reads digits up to the first other character and leaves that to the next literal: for 1.5 it
    // takes the 1, and the following key then fails to match at the point.
    bool integer(qint64& out) {
        const char* begin = m_text.data() + m_pos;
        const char* end = m_text.data() + m_text.size();
        const char* digits = begin != end && *begin == '-' ? begin + 1 : begin;
        if (digits == end || *digits < '0' || *digits > '9') {
            return false;
        }
        // A lone 0 is accepted, but 007 and -05 are not, because to_chars writes no leading zeros.
        if (*digits == '0' && (digits + 1 != end && digits[1] >= '0' && digits[1] <= '9')) {
            return false;
        }
        auto result = std::from_chars(begin, end, out);
        // from_chars reads -0 as 0, so the minus sign has to be noticed through digits, which then
        // differs from begin.
        if (result.ec != std::errc() || (out == 0 && digits != begin)) {
            return false; // out of range, or "-0"
        }
        m_pos += static_cast<std::size_t>(result.ptr - begin);
        return true;
    }

    bool optionalInteger(std::optional<qint64>& out) {
        if (literal("null")) {
            out.reset();
            return true;
        }
        qint64 value = 0;
        if (!integer(value)) {
            return false;
        }
        out = value;
        return true;
    }

private:
    // Qt drops a leading byte-order mark when it reads UTF-8, so such a text would not be
    // written back as it stands; the general reader takes it, as it always did.
    static bool startsWithByteOrderMark(std::string_view text) {
        return text.substr(0, 3) == "\xEF\xBB\xBF";
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1; // the writer uses lower case only
    }

    // The scanner only views the text, so the caller's buffer must stay in place while it is in
    // use.
    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

// Appends to out without clearing it, so a caller that reuses a buffer empties it first. The keys
// and their order must match the chain in decodeCanonical.
void CaptionPayload::encodeInto(std::string& out, const CaptionSegment& segment) {
    out += "{\"id\":";
    appendPayloadText(out, segment.id());
    out += segment.kind() == CaptionKind::source ? ",\"kind\":\"source\""
                                                 : ",\"kind\":\"translation\"";
    out += ",\"epoch\":";
    appendPayloadInteger(out, segment.epoch());
    out += ",\"audioSource\":";
    appendPayloadText(out, segment.audioSource());
    out += ",\"revision\":";
    appendPayloadInteger(out, segment.revision());
    out += ",\"text\":";
    appendPayloadText(out, segment.text());
    out += ",\"status\":\"";
    // The status name goes in without escaping, which holds as long as the names contain no
    // quotes, backslashes or control characters.
    out += captionStatusName(segment.status()).toLatin1().constData();
    out += "\",\"sourceSegmentId\":";
    appendPayloadOptional(out, segment.sourceSegmentId());
    out += ",\"itemId\":";
    appendPayloadOptional(out, segment.itemId());
    out += ",\"previousItemId\":";
    appendPayloadOptional(out, segment.previousItemId());
    out += ",\"responseId\":";
    appendPayloadOptional(out, segment.responseId());
    out += ",\"language\":";
    appendPayloadOptional(out, segment.language());
    out += ",\"speakerId\":";
    if (segment.speakerId()) {
        appendPayloadInteger(out, *segment.speakerId());
    } else {
        out += "null";
    }
    out += ",\"speakerKey\":";
    appendPayloadOptional(out, segment.speakerKey());
    out += '}';
}

std::string CaptionPayload::encode(const CaptionSegment& segment) {
    std::string out;
    // A UTF-16 unit needs at most 3 bytes in UTF-8, so a text of 100 units reserves 256 + 300 =
    // 556 bytes. This is only an estimate: an escaped control character takes 6 bytes, and the
    // string then grows as needed.
    out.reserve(256 + static_cast<std::size_t>(segment.text().size()) * 3);
    encodeInto(out, segment);
    return out;
}

std::optional<CaptionSegment> CaptionPayload::decodeCanonical(std::string_view text) {
    // The order of both arrays must match the name lists passed to in.name below, because the
    // position found there is the index used here. "incomplete" is at position 2 and so gives
    // CaptionStatus::incomplete.
    static constexpr CaptionKind kKinds[] = {CaptionKind::source, CaptionKind::translation};
    static constexpr CaptionStatus kStatuses[] = {CaptionStatus::partial, CaptionStatus::completed,
                                                  CaptionStatus::incomplete, CaptionStatus::failed};
    PayloadScanner in(text);
    QString id, audioSource, segmentText;
    int kind = -1, status = -1;
    qint64 epoch = 0, revision = 0;
    std::optional<QString> sourceSegmentId, itemId, previousItemId, responseId, language,
        speakerKey;
    std::optional<qint64> speakerId;
    // The && chain runs left to right and stops at the first mismatch, so each read starts where
    // the one before it ended. The closing atEnd refuses anything after the brace, even a line
    // break.
    if (!(in.literal("{\"id\":") && in.text(id) && in.literal(",\"kind\":") &&
          (kind = in.name({"source", "translation"})) >= 0 && in.literal(",\"epoch\":") &&
          in.integer(epoch) && in.literal(",\"audioSource\":") && in.text(audioSource) &&
          in.literal(",\"revision\":") && in.integer(revision) && in.literal(",\"text\":") &&
          in.text(segmentText) && in.literal(",\"status\":") &&
          (status = in.name({"partial", "completed", "incomplete", "failed"})) >= 0 &&
          in.literal(",\"sourceSegmentId\":") && in.optionalText(sourceSegmentId) &&
          in.literal(",\"itemId\":") && in.optionalText(itemId) &&
          in.literal(",\"previousItemId\":") && in.optionalText(previousItemId) &&
          in.literal(",\"responseId\":") && in.optionalText(responseId) &&
          in.literal(",\"language\":") && in.optionalText(language) &&
          in.literal(",\"speakerId\":") && in.optionalInteger(speakerId) &&
          in.literal(",\"speakerKey\":") && in.optionalText(speakerKey) && in.literal("}") &&
          in.atEnd())) {
        return std::nullopt;
    }
    // Both names were found if this point is reached, so kind and status are valid indexes.
    return CaptionSegment(std::move(id), kKinds[kind], epoch, std::move(audioSource), revision,
                          std::move(segmentText), kStatuses[status], std::move(sourceSegmentId),
                          std::move(itemId), std::move(previousItemId), std::move(responseId),
                          std::move(language), speakerId, std::move(speakerKey));
}

// The optional flag tells the caller which path was taken. It is set to false before the general
// reader runs, so it has a value even when that reader throws.
CaptionSegment CaptionPayload::decode(std::string_view text, bool* canonical) {
    if (auto segment = decodeCanonical(text)) {
        if (canonical) {
            *canonical = true;
        }
        return std::move(*segment);
    }
    if (canonical) {
        *canonical = false;
    }
    // The handlers turn the JSON library's exceptions and std::invalid_argument into
    // toolkit::FormatError, so callers can treat these causes of an unreadable payload alike.
    try {
        const auto json = toolkit::BoundedJson::parseOrThrow(text);
        if (!json.is_object()) {
            throw toolkit::FormatError(QStringLiteral("A stored caption payload is not an object"));
        }
        return CaptionSegment::fromJson(json);
    } catch (const nlohmann::json::exception& error) {
        throw toolkit::FormatError(QStringLiteral("A stored caption payload is not JSON: %1")
                                       .arg(QString::fromUtf8(error.what())));
    } catch (const std::invalid_argument& error) {
        // An unknown kind or status, perhaps from a later version.
        throw toolkit::FormatError(QString::fromUtf8(error.what()));
    }
}
