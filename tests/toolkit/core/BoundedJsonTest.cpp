/*
 * Tests a JSON reader that refuses text nested deeper than a fixed limit. The limit applies to
 * brackets and braces outside strings, and refusal shows in two ways: a discarded value from parse
 * and parseOrdered, an exception from parseOrThrow.
 */
#include "toolkit/core/BoundedJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string nestedArrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

} // namespace

TEST(BoundedJson, RefusesTextNestedBeyondTheLimitBeforeBuildingIt) {
    constexpr int limit = toolkit::BoundedJson::kMaxNestingDepth;
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // The outer object counts as one level, so limit arrays inside it make limit + 1. In the
    // escaped-quote case the string runs on to the quote after the four brackets, and the arrays
    // in "v" are what pass the limit.
    const std::vector<Case> cases = {
        {"at the limit", nestedArrays(limit), true},
        {"one level past", nestedArrays(limit + 1), false},
        {"objects past",
         std::string("{\"a\":") + std::string(limit, '[') + std::string(limit, ']') + "}", false},
        {"a hundred thousand levels", nestedArrays(100000), false},
        {"brackets inside strings do not count",
         "[\"" + std::string(1000, '[') + "\", \"\\\"" + std::string(1000, '{') + "\"]", true},
        {"an escaped quote does not end the string",
         "{\"k\": \"\\\"[[[[\", \"v\": " + nestedArrays(limit) + "}", false},
        {"not JSON", "{\"k\": ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json value = toolkit::BoundedJson::parse(c.text);
        EXPECT_EQ(!value.is_discarded(), c.accepted);
        EXPECT_EQ(!toolkit::BoundedJson::parseOrdered(c.text).is_discarded(), c.accepted);
        if (c.accepted) {
            // What is accepted can be copied and printed without running out of stack.
            const nlohmann::json copy = value;
            EXPECT_EQ(nlohmann::json::parse(copy.dump()), value);
            EXPECT_NO_THROW(toolkit::BoundedJson::parseOrThrow(c.text));
        } else {
            EXPECT_THROW(toolkit::BoundedJson::parseOrThrow(c.text), nlohmann::json::exception);
        }
    }
}

TEST(BoundedJson, CountsTheDeepestNestingOutsideStrings) {
    EXPECT_EQ(toolkit::BoundedJson::nestingDepth("{}"), 1);
    // The outer object is level 1, the array 2, the object in it 3 and the empty array 4; the
    // brackets in "c" add nothing.
    EXPECT_EQ(toolkit::BoundedJson::nestingDepth(R"({"a": [1, {"b": []}], "c": "[[["})"), 4);
    EXPECT_EQ(toolkit::BoundedJson::nestingDepth("42"), 0);
    // Counting stops once the limit is passed.
    EXPECT_EQ(toolkit::BoundedJson::nestingDepth(nestedArrays(1000), 10), 11);
    EXPECT_EQ(toolkit::BoundedJson::parse(QByteArray(R"({"a": [1]})")),
              nlohmann::json::parse(R"({"a": [1]})"));
}
