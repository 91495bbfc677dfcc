/*
 * A single linear scan of the brackets decides whether nlohmann gets to see a text at all. The
 * three parsers share that check and differ in how they report a refusal: parse and parseOrdered
 * return a discarded value for bad syntax and for excess depth alike, while parseOrThrow throws.
 */
#include "toolkit/core/BoundedJson.h"

#include <algorithm>

namespace toolkit {

int BoundedJson::nestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped unread, so an escaped quote does not end
            // the string and the brackets that follow it stay uncounted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Stopping here means the result is exact only up to the limit: 1000 opening brackets
            // with a limit of 64 return 65.
            if (deepest > limit) {
                return deepest;
            }
        } else if (c == ']' || c == '}') {
            // A stray closing bracket can take the depth below zero; the parser rejects such text
            // itself.
            --depth;
        }
    }
    return deepest;
}

nlohmann::json BoundedJson::parse(std::string_view text) {
    if (nestingDepth(text) > kMaxNestingDepth) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

nlohmann::ordered_json BoundedJson::parseOrdered(std::string_view text) {
    if (nestingDepth(text) > kMaxNestingDepth) {
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    }
    return nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr,
                                         /*allow_exceptions=*/false);
}

nlohmann::json BoundedJson::parseOrThrow(std::string_view text) {
    if (nestingDepth(text) > kMaxNestingDepth) {
        // Shares the base class nlohmann::json::exception with the parser's own errors, so one
        // catch covers both.
        throw nlohmann::json::out_of_range::create(
            406, "JSON nests deeper than " + std::to_string(kMaxNestingDepth) + " levels", nullptr);
    }
    return nlohmann::json::parse(text.begin(), text.end());
}

} // namespace toolkit
