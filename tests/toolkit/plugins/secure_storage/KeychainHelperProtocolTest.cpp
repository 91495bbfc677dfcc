/*
 * Pins down the line format spoken between the keychain client and its helper, without starting a
 * process. Requests and replies are encoded, checked to be a single line, decoded and compared
 * field by field; then hand-written lines that break one rule or another must decode to nothing.
 */
#include "toolkit/plugins/secure_storage/KeychainHelperProtocol.h"

#include <gtest/gtest.h>

namespace {

using toolkit::KeychainReply;
using toolkit::KeychainRequest;
using Operation = KeychainRequest::Operation;
using Reason = toolkit::SecureStorageError::Reason;

TEST(KeychainHelperProtocol, RequestsAndRepliesCrossAsOneLineEachAndComeBackWhole) {
    // Holds what could break a line-based JSON format: a line break, quotes, a backslash, a tab,
    // and characters outside ASCII, the last of which takes two UTF-16 units in a QString.
    const QString awkward = QStringLiteral("line one\nline two \"quoted\" \\ tab\t ✓ \U0001F511");
    // The last id is 2^53, up to which a double holds each whole number exactly, so it survives
    // even where JSON numbers are kept as doubles. Its key has a line break, since keys need
    // escaping as much as values.
    const std::vector<KeychainRequest> requests = {
        {1, Operation::read, QStringLiteral("session.v2"), {}},
        {2, Operation::write, QStringLiteral("session.v2"), awkward},
        {3, Operation::write, QStringLiteral("empty"), QString()},
        {9007199254740992ULL, Operation::remove, QStringLiteral("key\nwith break"), {}},
    };
    for (const auto& request : requests) {
        const QByteArray line = request.encode();
        ASSERT_TRUE(line.endsWith('\n'));
        // Together with the check above, this means the only raw line break is the final one; a
        // reader that splits on line breaks would otherwise cut the request in two.
        EXPECT_EQ(line.count('\n'), 1) << line.constData();
        const auto decoded = KeychainRequest::decode(line);
        ASSERT_TRUE(decoded) << line.constData();
        EXPECT_EQ(decoded->id, request.id);
        EXPECT_EQ(decoded->operation, request.operation);
        EXPECT_EQ(decoded->key, request.key);
        EXPECT_EQ(decoded->value, request.value);
    }

    // Replies 5 and 6 must stay distinct: an entry that is present but empty, and no value at all.
    // An optional holding an empty string is not equal to nullopt, so the comparison below tells
    // them apart.
    const std::vector<KeychainReply> replies = {
        {4, awkward, std::nullopt, {}},
        {5, QString(), std::nullopt, {}},
        {6, std::nullopt, std::nullopt, {}},
        {7, std::nullopt, Reason::failed, QStringLiteral("refused\nbecause")},
        {8, std::nullopt, Reason::unavailable, QStringLiteral("no keyring")},
        {9, std::nullopt, Reason::locked, QString()},
    };
    for (const auto& reply : replies) {
        const QByteArray line = reply.encode();
        EXPECT_EQ(line.count('\n'), 1) << line.constData();
        const auto decoded = KeychainReply::decode(line);
        ASSERT_TRUE(decoded) << line.constData();
        EXPECT_EQ(decoded->id, reply.id);
        EXPECT_EQ(decoded->value, reply.value);
        EXPECT_EQ(decoded->failure, reply.failure);
        EXPECT_EQ(decoded->message, reply.message);
    }
}

TEST(KeychainHelperProtocol, LinesThatAreNotWholeRequestsOrRepliesAreRefused) {
    // An id has to be a positive whole number, the operation a known one and the key a non-empty
    // string. A write needs a string value, while a read must not carry one.
    const std::vector<const char*> requests = {
        "",
        "not json",
        "[1, 2]",
        R"({"op":"read","key":"k"})",
        R"({"id":0,"op":"read","key":"k"})",
        R"({"id":-3,"op":"read","key":"k"})",
        R"({"id":1.5,"op":"read","key":"k"})",
        R"({"id":"1","op":"read","key":"k"})",
        R"({"id":1,"op":"list","key":"k"})",
        R"({"id":1,"key":"k"})",
        R"({"id":1,"op":"read"})",
        R"({"id":1,"op":"read","key":""})",
        R"({"id":1,"op":"read","key":7})",
        R"({"id":1,"op":"write","key":"k"})",
        R"({"id":1,"op":"write","key":"k","value":7})",
        R"({"id":1,"op":"read","key":"k","value":"v"})",
    };
    for (const char* line : requests) {
        EXPECT_FALSE(KeychainRequest::decode(QByteArray(line))) << line;
    }
    // A reply may hold an id alone, but not a value of the wrong type, an error that isn't a known
    // reason, or an error together with a value.
    const std::vector<const char*> replies = {
        "",
        "{}",
        R"({"value":"v"})",
        R"({"id":0})",
        R"({"id":1,"value":7})",
        R"({"id":1,"error":"exploded","message":"m"})",
        R"({"id":1,"error":7})",
        R"({"id":1,"error":"locked","value":"v"})",
    };
    for (const char* line : replies) {
        EXPECT_FALSE(KeychainReply::decode(QByteArray(line))) << line;
    }
}

} // namespace
