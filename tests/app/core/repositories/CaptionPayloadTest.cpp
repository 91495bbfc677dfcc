#include "app/core/repositories/CaptionPayload.h"

#include "toolkit/core/Errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

CaptionSegment payloadSegment(QString text, std::optional<QString> itemId = std::nullopt,
                              qint64 epoch = 3, std::optional<qint64> speaker = std::nullopt) {
    return CaptionSegment(QStringLiteral("seg-\"1\""), CaptionKind::translation, epoch,
                          QStringLiteral("system"), 9, std::move(text), CaptionStatus::incomplete,
                          QStringLiteral("src"), std::move(itemId), std::nullopt,
                          QStringLiteral("resp"), QStringLiteral("de"), speaker, std::nullopt);
}

// The stored text is the JSON writer's, byte for byte, for texts that need escaping, text
// outside ASCII and the ends of the integer range; the quick reader takes it back whole.
TEST(CaptionPayload, WritesWhatTheJsonWriterWritesAndReadsItBack) {
    const QString odd = QString::fromUtf8("tab\there \"quoted\" back\\slash \x01\x1f\x7f "
                                          "新闻 \xF0\x9F\x98\x80 line\nend\r\b\f/");
    const CaptionSegment cases[] = {
        payloadSegment(QString()),
        payloadSegment(odd, QStringLiteral("item"), -1, 0),
        payloadSegment(QStringLiteral("ends"), std::nullopt, std::numeric_limits<qint64>::min(),
                       std::numeric_limits<qint64>::max()),
        payloadSegment(QString(QChar(0)) + QStringLiteral("nul")),
    };
    for (const CaptionSegment& segment : cases) {
        const std::string text = CaptionPayload::encode(segment);
        EXPECT_EQ(text, segment.toJson().dump());
        auto back = CaptionPayload::decodeCanonical(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->toJson(), segment.toJson());
        EXPECT_EQ(CaptionPayload::encode(*back), text);
    }
    for (CaptionKind kind : {CaptionKind::source, CaptionKind::translation}) {
        for (CaptionStatus status : {CaptionStatus::partial, CaptionStatus::completed,
                                     CaptionStatus::incomplete, CaptionStatus::failed}) {
            const CaptionSegment segment(QStringLiteral("k"), kind, 0, QStringLiteral("mic"), 1,
                                         QStringLiteral("t"), status, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt);
            auto back = CaptionPayload::decodeCanonical(CaptionPayload::encode(segment));
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(back->kind(), kind);
            EXPECT_EQ(back->status(), status);
        }
    }
    // Qt drops a leading byte-order mark when it reads UTF-8: such a text is left to the
    // general reader, so that it is judged as it always was.
    const CaptionSegment bom = payloadSegment(QString(QChar(0xFEFF)) + QStringLiteral("bom"));
    EXPECT_EQ(CaptionPayload::encode(bom), bom.toJson().dump());
    EXPECT_FALSE(CaptionPayload::decodeCanonical(CaptionPayload::encode(bom)).has_value());
}

// Any text other than the canonical form goes to the JSON reader, which gives the same
// segment when the text is valid and a FormatError when it is not.
TEST(CaptionPayload, OtherFormsGoToTheJsonReader) {
    const std::string canonical = CaptionPayload::encode(payloadSegment(QStringLiteral("a")));
    auto withSpaces = nlohmann::json::parse(canonical).dump(1);
    auto reordered = nlohmann::json::parse(canonical); // keys sorted
    std::string escapedLetter = canonical;
    escapedLetter.replace(escapedLetter.find("\"a\""), 3, "\"\\u0061\"");
    for (const std::string& text : {withSpaces, reordered.dump(), escapedLetter}) {
        EXPECT_FALSE(CaptionPayload::decodeCanonical(text).has_value()) << text;
        bool canonicalForm = true;
        const CaptionSegment segment = CaptionPayload::decode(text, &canonicalForm);
        EXPECT_FALSE(canonicalForm);
        EXPECT_EQ(CaptionPayload::encode(segment), canonical);
    }
    std::string badStatus = canonical;
    badStatus.replace(badStatus.find("incomplete"), 10, "settled");
    std::string badUtf8 = canonical;
    badUtf8.replace(badUtf8.find("\"a\""), 3, "\"\xC3\x28\"");
    std::string tooLarge = canonical;
    tooLarge.replace(tooLarge.find("\"revision\":9"), 12, "\"revision\":9223372036854775808");
    for (const std::string& text : {std::string("not json"), std::string("[1]"), badStatus, badUtf8,
                                    tooLarge, canonical.substr(0, canonical.size() - 1)}) {
        EXPECT_FALSE(CaptionPayload::decodeCanonical(text).has_value()) << text;
        EXPECT_THROW(CaptionPayload::decode(text), toolkit::FormatError) << text;
    }
}

} // namespace
