#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <string_view>

namespace toolkit {

// The one reader of JSON that comes from outside the program (service replies, files). Text
// nested deeper than the limit is refused before nlohmann builds it: copying, printing or
// comparing such a value recurses once per level and would overflow the stack.
class BoundedJson {
public:
    static constexpr int kMaxNestingDepth = 64;

    // The deepest bracket nesting outside strings; stops counting once `limit` is passed.
    static int nestingDepth(std::string_view text, int limit = kMaxNestingDepth);

    // The parsed value, or a discarded value (`is_discarded()`) when the text is not JSON or
    // nests deeper than `kMaxNestingDepth`. Never throws for bad input.
    static nlohmann::json parse(std::string_view text);
    static nlohmann::json parse(const QByteArray& bytes) { return parse(view(bytes)); }
    static nlohmann::ordered_json parseOrdered(std::string_view text);
    // As `parse`, but throws nlohmann::json::parse_error (or out_of_range for the nesting)
    // like nlohmann::json::parse does, for callers that report the parser's message.
    static nlohmann::json parseOrThrow(std::string_view text);

private:
    static std::string_view view(const QByteArray& bytes) {
        return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
    }
};

} // namespace toolkit
