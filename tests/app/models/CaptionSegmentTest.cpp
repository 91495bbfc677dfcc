#include "app/models/CaptionSegment.h"
#include "app/models/CaptionRow.h"

#include "toolkit/core/Errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

CaptionSegment segment(QString id, qint64 epoch = 0, QString audio = QStringLiteral("unknown")) {
    return CaptionSegment(std::move(id), CaptionKind::source, epoch, std::move(audio), 1,
                          QStringLiteral("text"), CaptionStatus::partial, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt);
}

TEST(CaptionSegment, KeyHoldsTwoNulCharacters) {
    auto key = segment(QStringLiteral("s-17"), 3, QStringLiteral("system")).key();
    EXPECT_EQ(key, QStringLiteral("3") + QChar(0) + QStringLiteral("system") + QChar(0) +
                       QStringLiteral("s-17"));
    auto small = segment(QStringLiteral("a")).key();
    EXPECT_EQ(small.size(), QStringLiteral("unknown").size() + 1 + 3);
    auto translation =
        CaptionSegment(QStringLiteral("a"), CaptionKind::translation, 0, QStringLiteral("unknown"),
                       1, {}, CaptionStatus::partial, {}, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(translation.key(), small);
}

// A copy is the same segment, not a second body; a change makes a new segment and leaves
// every copy of the old one as it was.
TEST(CaptionSegment, CopiesShareOneBodyAndChangesMakeNewSegments) {
    const CaptionSegment original = segment(QStringLiteral("s-1"));
    const CaptionSegment copy = original;
    EXPECT_EQ(&copy.text(), &original.text());
    EXPECT_EQ(&copy.id(), &original.id());

    const CaptionSegment changed = copy.withStatus(CaptionStatus::incomplete);
    EXPECT_NE(&changed.text(), &original.text());
    EXPECT_EQ(changed.status(), CaptionStatus::incomplete);
    EXPECT_EQ(changed.text(), original.text());
    EXPECT_EQ(original.status(), CaptionStatus::partial);
    EXPECT_EQ(copy.status(), CaptionStatus::partial);

    CaptionSegment assigned = segment(QStringLiteral("other"));
    assigned = changed;
    EXPECT_EQ(&assigned.id(), &changed.id());
    EXPECT_EQ(assigned.status(), CaptionStatus::incomplete);
}

TEST(CaptionSegment, JsonRoundTripKeepsEveryFieldAndOrder) {
    CaptionSegment bare = segment(QStringLiteral("x"));
    auto json = bare.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "kind", "epoch", "audioSource", "revision", "text",
                                        "status", "sourceSegmentId", "itemId", "previousItemId",
                                        "responseId", "language", "speakerId", "speakerKey"}));
    EXPECT_TRUE(json["speakerId"].is_null());

    CaptionSegment full(QStringLiteral("t\xe4-1"), CaptionKind::translation, 7,
                        QStringLiteral("microphone"), 9, QStringLiteral("Grüße 你好"),
                        CaptionStatus::failed, QStringLiteral("s1"), QStringLiteral("i1"),
                        QStringLiteral("p1"), QStringLiteral("r1"), QStringLiteral("de"), 2,
                        QStringLiteral("spk"));
    auto back = CaptionSegment::fromJson(full.toJson());
    EXPECT_EQ(back.toJson(), full.toJson());
    EXPECT_EQ(CaptionSegment::fromJson(bare.toJson()).toJson(), bare.toJson());
    EXPECT_EQ(full.toJson().dump(),
              R"({"id":"tä-1","kind":"translation","epoch":7,"audioSource":"microphone",)"
              R"("revision":9,"text":"Grüße 你好","status":"failed","sourceSegmentId":"s1",)"
              R"("itemId":"i1","previousItemId":"p1","responseId":"r1","language":"de",)"
              R"("speakerId":2,"speakerKey":"spk"})");
}

TEST(CaptionSegment, FromJsonRefusesBadPayloads) {
    auto base = segment(QStringLiteral("x")).toJson();
    struct Case {
        const char* name;
        std::function<void(nlohmann::ordered_json&)> edit;
        bool argumentError;
    };
    std::vector<Case> cases = {
        {"float revision", [](auto& j) { j["revision"] = 2.0; }, false},
        {"missing id", [](auto& j) { j.erase("id"); }, false},
        {"numeric text", [](auto& j) { j["text"] = 5; }, false},
        {"numeric item id", [](auto& j) { j["itemId"] = 5; }, false},
        {"text speaker id", [](auto& j) { j["speakerId"] = "1"; }, false},
        {"unknown status", [](auto& j) { j["status"] = "settled"; }, true},
        {"unknown kind", [](auto& j) { j["kind"] = "Source"; }, true},
    };
    for (const auto& c : cases) {
        auto json = base;
        c.edit(json);
        if (c.argumentError) {
            EXPECT_THROW(CaptionSegment::fromJson(json), std::invalid_argument) << c.name;
        } else {
            EXPECT_THROW(CaptionSegment::fromJson(json), toolkit::FormatError) << c.name;
        }
    }
    auto missingMetadata = base;
    missingMetadata.erase("speakerKey");
    missingMetadata["extra"] = true;
    EXPECT_NO_THROW(CaptionSegment::fromJson(missingMetadata));
}

TEST(CaptionSegment, MergeMetadataKeepsSettledTextAndStatus) {
    CaptionSegment settled(QStringLiteral("a"), CaptionKind::source, 1, QStringLiteral("system"), 2,
                           QStringLiteral("old"), CaptionStatus::completed, std::nullopt,
                           QStringLiteral("item-1"), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt);
    CaptionSegment newer(QStringLiteral("a"), CaptionKind::source, 1, QStringLiteral("system"), 5,
                         QStringLiteral("old and longer"), CaptionStatus::partial, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1, std::nullopt);
    auto merged = settled.mergeMetadata(newer);
    EXPECT_EQ(merged.text(), QStringLiteral("old"));
    EXPECT_EQ(merged.status(), CaptionStatus::completed);
    EXPECT_EQ(merged.revision(), 5);
    EXPECT_EQ(merged.speakerId(), 1);
    EXPECT_EQ(merged.itemId(), QStringLiteral("item-1"));
    EXPECT_EQ(settled.withStatus(CaptionStatus::incomplete).status(), CaptionStatus::incomplete);
    EXPECT_EQ(toString(CaptionStatus::partial), QStringLiteral("CaptionStatus.partial"));
}

TEST(CaptionRow, TextsIdentityAndIncompleteness) {
    auto source = segment(QStringLiteral("s"));
    auto t = [](QString text, CaptionStatus status) {
        return CaptionSegment(QStringLiteral("t") + text, CaptionKind::translation, 0,
                              QStringLiteral("unknown"), 1, text, status, {}, {}, {}, {}, {}, {},
                              {});
    };
    CaptionRow row(std::nullopt, {t(QStringLiteral("a"), CaptionStatus::completed),
                                  t(QString(), CaptionStatus::completed),
                                  t(QStringLiteral("b"), CaptionStatus::failed)});
    EXPECT_EQ(row.translated(), QStringLiteral("a\n\nb"));
    EXPECT_EQ(row.identity().text(), QStringLiteral("a"));
    EXPECT_TRUE(row.isIncomplete());
    CaptionRow plain(source, {});
    EXPECT_EQ(plain.translated(), QString());
    EXPECT_FALSE(plain.isIncomplete());
    EXPECT_EQ(plain.identity().id(), QStringLiteral("s"));
}

} // namespace
