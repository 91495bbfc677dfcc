/*
 * Converts between the preferences file's bytes and a map of typed values. parse() lets nlohmann
 * check the whole text, then walks the top-level object with a cursor that cuts out each key and
 * value as a slice of the original text. Each slice becomes a bool, integer, double or string, or
 * stays as raw text when none of these fits. serialize() writes the map back and copies the raw
 * text unchanged. The cursor relies on the earlier check and does not validate by itself.
 */
#include "toolkit/plugins/preferences/PreferencesFileFormat.h"

#include "toolkit/core/BoundedJson.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

namespace toolkit {

namespace {

// These four characters are the only white space JSON allows between tokens.
bool isPreferencesJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Walks a text that nlohmann has already accepted as JSON and finds where each member's key
// and value begin and end, so a value the program has no type for keeps its exact text.
// Iterative, so deep nesting costs no stack.
class PreferencesJsonCursor {
public:
    // Only a view is held, and the tokens returned are views too, so the text must outlive them
    // all.
    explicit PreferencesJsonCursor(std::string_view text)
        : m_text(text) {}

    // Moves past the character only when it matches. On a mismatch just the white space is
    // skipped, so a caller can try one character and then another.
    bool take(char expected) {
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == expected) {
            ++m_pos;
            return true;
        }
        return false;
    }

    std::string_view stringToken() {
        skipSpace();
        const std::size_t start = m_pos;
        ++m_pos; // the opening quote
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '\\') {
                ++m_pos;
            } else if (c == '"') {
                break;
            }
        }
        return token(start);
    }

    // Returns the value's exact text, with quotes or brackets, and leaves the cursor just after
    // it. An empty result means no value was found.
    std::string_view valueToken() {
        skipSpace();
        const std::size_t start = m_pos;
        if (m_pos >= m_text.size()) {
            return {};
        }
        const char first = m_text[m_pos];
        if (first == '"') {
            return stringToken();
        }
        if (first == '{' || first == '[') {
            // Counts open brackets of both kinds. For [1,{"b":"]"}] the depth goes 1, 2, 1, 0 and
            // the token ends at the last bracket; the one inside the string is not counted because
            // stringToken() steps over it.
            int depth = 0;
            while (m_pos < m_text.size()) {
                const char c = m_text[m_pos];
                if (c == '"') {
                    stringToken();
                    continue;
                }
                ++m_pos;
                if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    break;
                }
            }
            return token(start);
        }
        // A number, true, false or null has no closing mark, so it ends at white space, a comma or
        // a closing bracket.
        while (m_pos < m_text.size() && !isPreferencesJsonSpace(m_text[m_pos]) &&
               m_text[m_pos] != ',' && m_text[m_pos] != '}' && m_text[m_pos] != ']') {
            ++m_pos;
        }
        return token(start);
    }

private:
    void skipSpace() {
        while (m_pos < m_text.size() && isPreferencesJsonSpace(m_text[m_pos])) {
            ++m_pos;
        }
    }
    std::string_view token(std::size_t start) const {
        // An escape at the very end can push m_pos one past the text, hence the clamp.
        return m_text.substr(start, std::min(m_pos, m_text.size()) - start);
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

std::string decodePreferencesJsonString(std::string_view token) {
    return nlohmann::json::parse(token.begin(), token.end()).get<std::string>();
}

// The first character decides the type, so the token must not be empty; parse() returns before
// calling this with an empty one.
StoredPreference classifyPreferencesJsonValue(std::string_view token) {
    switch (token.front()) {
    case 't':
        return Preferences::Value(true);
    case 'f':
        return Preferences::Value(false);
    case '"':
        return Preferences::Value(QString::fromStdString(decodePreferencesJsonString(token)));
    case 'n':
    case '{':
    case '[':
        return UnusedJsonValue{std::string(token)};
    default:
        break;
    }
    const auto number = nlohmann::json::parse(token.begin(), token.end());
    // Whole numbers up to 9223372036854775807 become qint64. 9223372036854775808 still fits an
    // unsigned 64-bit number but not a qint64, so its text is kept.
    if (number.is_number_integer()) {
        if (number.is_number_unsigned() &&
            number.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return UnusedJsonValue{std::string(token)};
        }
        return Preferences::Value(static_cast<qint64>(number.get<std::int64_t>()));
    }
    // An integer too large for 64 bits arrives as a double; it is kept as written instead.
    if (token.find_first_of(".eE") == std::string_view::npos) {
        return UnusedJsonValue{std::string(token)};
    }
    return Preferences::Value(number.get<double>());
}

std::string preferencesJsonText(const nlohmann::json& value) {
    // Written on one line with non-ASCII characters unescaped. The replace handler substitutes
    // invalid UTF-8, where the default would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string storedPreferenceText(const StoredPreference& stored) {
    if (const auto* unused = std::get_if<UnusedJsonValue>(&stored)) {
        return unused->text;
    }
    return std::visit(
        [](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, QString>) {
                return preferencesJsonText(nlohmann::json(v.toStdString()));
            } else {
                // A double is dumped with a point or an exponent, 1.0 rather than 1, so it does
                // not come back as an integer.
                return preferencesJsonText(nlohmann::json(v));
            }
        },
        std::get<Preferences::Value>(stored));
}

} // namespace

std::optional<StoredPreferences> PreferencesFileFormat::parse(const QByteArray& text) {
    std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
    // The depth is measured first, so text nested too deeply never reaches nlohmann.
    if (BoundedJson::nestingDepth(view) > BoundedJson::kMaxNestingDepth ||
        !nlohmann::json::accept(view.begin(), view.end())) {
        return std::nullopt;
    }
    constexpr std::string_view byteOrderMark("\xEF\xBB\xBF");
    // nlohmann skips a byte order mark by itself but the cursor does not, so it is cut off before
    // the walk.
    if (view.substr(0, byteOrderMark.size()) == byteOrderMark) {
        view.remove_prefix(byteOrderMark.size());
    }
    PreferencesJsonCursor cursor(view);
    // Valid JSON may also be an array or a single value; only an object is taken.
    if (!cursor.take('{')) {
        return std::nullopt;
    }
    StoredPreferences values;
    if (cursor.take('}')) {
        return values;
    }
    do {
        const std::string_view key = cursor.stringToken();
        if (!cursor.take(':')) {
            return std::nullopt;
        }
        const std::string_view value = cursor.valueToken();
        if (value.empty()) {
            return std::nullopt;
        }
        // A repeated key: the last one counts, as for any JSON reader.
        values.insert(QString::fromStdString(decodePreferencesJsonString(key)),
                      classifyPreferencesJsonValue(value));
    } while (cursor.take(','));
    if (!cursor.take('}')) {
        return std::nullopt;
    }
    return values;
}

QByteArray PreferencesFileFormat::serialize(const StoredPreferences& values) {
    if (values.isEmpty()) {
        return QByteArrayLiteral("{}");
    }
    std::string text = "{";
    // QMap iterates in key order, so members come out sorted whatever their order in the file was.
    // The first is preceded by a line break alone, the later ones by a comma as well.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        text += it == values.constBegin() ? "\n  " : ",\n  ";
        text += preferencesJsonText(nlohmann::json(it.key().toStdString()));
        text += ": ";
        text += storedPreferenceText(it.value());
    }
    text += "\n}";
    return QByteArray::fromStdString(text);
}

} // namespace toolkit
