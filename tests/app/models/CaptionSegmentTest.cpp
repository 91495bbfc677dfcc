/*
 * Checks that a caption segment behaves as an unchanging value whose copies share storage, and
 * that it survives a trip through JSON. The tests build segments through the long constructor or a
 * short helper, derive others with `withStatus` and `mergeMetadata`, and compare contents as well
 * as buffer addresses, since equal text alone would not reveal an extra allocation. Further tests
 * cover how absent and empty metadata are told apart, which JSON payloads are refused, and how a
 * row of segments joins its translations and picks its identity.
 */
#include "app/models/CaptionSegment.h"
#include "app/models/CaptionRow.h"

#include "toolkit/core/Errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Builds a partial source segment at revision 1 with all optional metadata absent, so a test using
// it depends on nothing but the id, epoch and audio source it passes.
CaptionSegment segment(QString id, qint64 epoch = 0, QString audio = QStringLiteral("unknown")) {
    return CaptionSegment(std::move(id), CaptionKind::source, epoch, std::move(audio), 1,
                          QStringLiteral("text"), CaptionStatus::partial, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt);
}

// The key is epoch, audio source and id in that order, with a NUL between neighbours to mark where
// one part ends and the next begins.
TEST(CaptionSegment, KeyHoldsTwoNulCharacters) {
    auto key = segment(QStringLiteral("s-17"), 3, QStringLiteral("system")).key();
    EXPECT_EQ(key, QStringLiteral("3") + QChar(0) + QStringLiteral("system") + QChar(0) +
                       QStringLiteral("s-17"));
    auto small = segment(QStringLiteral("a")).key();
    // With the default epoch the key is "0", NUL, "unknown", NUL, "a". That is 7 characters for
    // the source, 1 for the id and 3 for the epoch digit and the two NULs, 11 in all.
    EXPECT_EQ(small.size(), QStringLiteral("unknown").size() + 1 + 3);
    auto translation =
        CaptionSegment(QStringLiteral("a"), CaptionKind::translation, 0, QStringLiteral("unknown"),
                       1, {}, CaptionStatus::partial, {}, {}, {}, {}, {}, {}, {});
    // The kind is not part of the key: a translation and a source segment with equal epoch, audio
    // source and id have equal keys, so a map by key alone would not tell them apart.
    EXPECT_EQ(translation.key(), small);
}

// A copy is the same segment, not a second body; a change makes a new segment and leaves
// every copy of the old one as it was.
TEST(CaptionSegment, CopiesShareOneBodyAndChangesMakeNewSegments) {
    const CaptionSegment original = segment(QStringLiteral("s-1"));
    const CaptionSegment copy = original;
    // Equal addresses prove that the buffer is shared; comparing the strings would also pass for a
    // deep copy.
    EXPECT_EQ(copy.text().constData(), original.text().constData());
    EXPECT_EQ(copy.id().constData(), original.id().constData());

    const CaptionSegment changed = copy.withStatus(CaptionStatus::incomplete);
    EXPECT_EQ(changed.status(), CaptionStatus::incomplete);
    EXPECT_EQ(changed.text(), original.text());
    EXPECT_EQ(original.status(), CaptionStatus::partial);
    EXPECT_EQ(copy.status(), CaptionStatus::partial);

    // Assignment drops the body the target held before and takes a share in the other one, so the
    // address of the id must match as well as its contents.
    CaptionSegment assigned = segment(QStringLiteral("other"));
    assigned = changed;
    EXPECT_EQ(assigned.id().constData(), changed.id().constData());
    EXPECT_EQ(assigned.status(), CaptionStatus::incomplete);
}

// The key is formed once per segment: every copy, and the segments `withStatus` and
// `mergeMetadata` make from it, hand on that one text rather than forming another.
TEST(CaptionSegment, KeyIsFormedOnceAndSharedByDerivedSegments) {
    // Both segments have the same epoch, audio source and id, hence equal keys, while `newer`
    // differs in revision, text, status and item id. Merging it therefore has something to change
    // without touching the key.
    const CaptionSegment settled(QStringLiteral("s-9"), CaptionKind::source, 4,
                                 QStringLiteral("microphone"), 2, QStringLiteral("old"),
                                 CaptionStatus::completed, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const CaptionSegment newer(
        QStringLiteral("s-9"), CaptionKind::source, 4, QStringLiteral("microphone"), 3,
        QStringLiteral("new"), CaptionStatus::partial, std::nullopt, QStringLiteral("item"),
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const QString formed =
        CaptionSegment::makeKey(4, QStringLiteral("microphone"), QStringLiteral("s-9"));
    // The raw pointer stays valid because `settled` lives to the end of the test and keeps the
    // key's buffer alive.
    const QChar* held = settled.key().constData();
    struct Case {
        const char* name;
        CaptionSegment segment;
    };
    // The last case chains three derivations, to show that the shared key is handed on through a
    // segment that was itself derived.
    const Case cases[] = {
        {"the segment itself", settled},
        {"a copy", CaptionSegment(settled)},
        {"with a new status", settled.withStatus(CaptionStatus::incomplete)},
        {"with newer metadata", settled.mergeMetadata(newer)},
        {"twice derived",
         settled.mergeMetadata(newer).withStatus(CaptionStatus::failed).mergeMetadata(newer)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.segment.key(), formed) << c.name;
        EXPECT_EQ(c.segment.key().constData(), held) << c.name;
        // Two calls on the same segment give one address, so the accessor does not build a fresh
        // string per call.
        EXPECT_EQ(c.segment.key().constData(), c.segment.key().constData()) << c.name;
    }
    // A segment formed anew has a key of its own, equal to the first.
    EXPECT_EQ(newer.key(), formed);
    EXPECT_NE(newer.key().constData(), held);
}

// The audio source and the id (parts of the key) and the text are held in the key's
// allocation, yet each behaves as a text of its own: ends in NUL, outlives its segment, and a
// change to a copy changes nothing else.
TEST(CaptionSegment, IdAndTextAreWholeTextsOfTheirOwn) {
    // One id and text pair to build a segment from; the epoch, audio source and kind are the same
    // for all pairs.
    struct Case {
        QString id;
        QString text;
    };
    // The pairs cover null strings, an empty text beside a real id, plain ASCII, and characters
    // outside Latin-1.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("a"), QStringLiteral("")},
        {QStringLiteral("s-17"), QStringLiteral("hello there")},
        {QStringLiteral("t\u00e4-\u4f60\u597d-1"), QStringLiteral("\u4f60\u597d")},
    };
    for (const auto& c : cases) {
        QString keptId;
        QString keptText;
        {
            const CaptionSegment held(c.id, CaptionKind::source, 12, QStringLiteral("system"), 1,
                                      c.text, CaptionStatus::partial, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt);
            EXPECT_EQ(held.key(), CaptionSegment::makeKey(12, QStringLiteral("system"), c.id));
            const QString parts[] = {held.key(), held.audioSource(), held.id(), held.text()};
            const QChar* keyBegin = held.key().constData();
            // The allocation holds the key, one NUL, then the text. For id "s-17" and text "hello
            // there" the key takes 2 + 1 + 6 + 1 + 4 = 14 characters, so the text ends 14 + 1 + 11
            // = 26 characters after the key's start.
            const QChar* textEnd = held.key().constData() + held.key().size() + 1 + c.text.size();
            // The audio source is followed by the key's second separator and the id by the key's
            // own end, which is how parts of a larger text can still end in NUL. Empty parts are
            // checked too: even they must point into the allocation rather than at Qt's shared
            // empty string.
            for (const QString& part : parts) {
                EXPECT_EQ(part.utf16()[part.size()], u'\0') << part.toStdString();
                EXPECT_TRUE(part.constData() >= keyBegin &&
                            part.constData() + part.size() <= textEnd)
                    << part.toStdString() << " lies in the key's allocation";
            }
            EXPECT_EQ(held.audioSource(), QStringLiteral("system"));
            // QString treats null and empty as equal, so the first pair passes whether the segment
            // gives back a null or an empty id.
            EXPECT_EQ(held.id(), c.id);
            EXPECT_EQ(held.text(), c.text);
            EXPECT_TRUE(held.key().endsWith(c.id));
            // Writing to a string that shares its buffer must detach it first. The append comes
            // before the write to index 0 because an empty part has no character there until
            // something is added.
            for (const QString& part : parts) {
                QString changed = part;
                changed.append(QStringLiteral("-x"));
                changed[0] = u'Z';
            }
            // Reading everything again after the edits shows that none of them wrote through into
            // the segment's own storage.
            EXPECT_EQ(held.audioSource(), QStringLiteral("system"));
            EXPECT_EQ(held.id(), c.id);
            EXPECT_EQ(held.text(), c.text);
            EXPECT_EQ(held.key(), CaptionSegment::makeKey(12, QStringLiteral("system"), c.id));
            // These copies outlive the segment, which is destroyed at the end of this block; they
            // must keep the common allocation alive by themselves.
            keptId = held.id();
            keptText = held.text();
        }
        EXPECT_EQ(keptId, c.id);
        EXPECT_EQ(keptText, c.text);
        // Alone holders of the allocation now: changing one leaves the other as it was.
        keptId.append(QStringLiteral("<"));
        // Prepending would move or overwrite characters in place if the string took itself for the
        // sole owner of its buffer, so it tests the front of the text as the append tests the end
        // of the id.
        keptText.prepend(QStringLiteral(">"));
        EXPECT_EQ(keptId, c.id + QStringLiteral("<"));
        EXPECT_EQ(keptText, QStringLiteral(">") + c.text);
    }
}

// Texts read from UTF-8 (as the service and the store give them) are held at their size, not
// with the room for one character per byte that reading them left (room past a text's end).
TEST(CaptionSegment, HoldsTextsAtTheirOwnSize) {
    // The texts differ in how many bytes a character takes. "Grüße aus Köln" is 17 bytes but 14
    // characters, which leaves room for 3 after decoding; the emoji's 4 bytes become 2 UTF-16
    // units.
    const char* texts[] = {
        "plain words",
        "Grüße aus Köln",
        "第 12 句话的译文，长度和真实的字幕差不多",
        "emoji \xf0\x9f\x98\x80 and more",
    };
    for (const char* utf8 : texts) {
        const QString read = QString::fromUtf8(utf8);
        // Of the metadata texts just the first, the source segment id, and the last, the speaker
        // key, are set, so both ends of their shared allocation are checked with absent fields in
        // between.
        const CaptionSegment held(QStringLiteral("x"), CaptionKind::translation, 0,
                                  QStringLiteral("unknown"), 1, QString::fromUtf8(utf8),
                                  CaptionStatus::completed, QString::fromUtf8(utf8), std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  QString::fromUtf8(utf8));
        EXPECT_EQ(held.text(), read) << utf8;
        // This looks at Qt's internal array pointer, as the public string interface would not show
        // spare room behind the last character of a shared buffer.
        EXPECT_EQ(held.text().data_ptr().freeSpaceAtEnd(), 0) << utf8;
        // The metadata texts share one allocation, which the last of them ends.
        EXPECT_EQ(held.sourceSegmentId(), read) << utf8;
        EXPECT_EQ(held.speakerKey(), read) << utf8;
        EXPECT_EQ(held.speakerKey()->data_ptr().freeSpaceAtEnd(), 0) << utf8;
        // JSON strings are UTF-8, so reading a segment back goes through the same decoding and
        // must trim the text in the same way.
        const CaptionSegment back = CaptionSegment::fromJson(held.toJson());
        EXPECT_EQ(back.text(), read) << utf8;
        EXPECT_EQ(back.text().data_ptr().freeSpaceAtEnd(), 0) << utf8;
    }
}

// Absent metadata and empty metadata stay apart in memory, in JSON and after a round trip.
TEST(CaptionSegment, AbsentAndEmptyMetadataStayApart) {
    // Pairs a metadata value given to the constructor with the JSON value it must be written as.
    struct Case {
        const char* name;
        std::optional<QString> value;
        nlohmann::ordered_json json;
    };
    // What counts is whether the optional holds a value: a null QString inside a set optional is
    // present and is written as "", whereas an unset optional is written as null.
    const Case cases[] = {
        {"absent", std::nullopt, nullptr},
        {"empty", QStringLiteral(""), ""},
        {"empty from a null text", QString(), ""},
        {"a text", QStringLiteral("v"), "v"},
    };
    const char* fields[] = {"sourceSegmentId", "itemId",   "previousItemId",
                            "responseId",      "language", "speakerKey"};
    for (const auto& c : cases) {
        // The same value goes into all six text fields at once; the speaker id is a number and is
        // left unset here.
        const CaptionSegment made(QStringLiteral("x"), CaptionKind::translation, 0,
                                  QStringLiteral("unknown"), 1, QStringLiteral("t"),
                                  CaptionStatus::completed, c.value, c.value, c.value, c.value,
                                  c.value, std::nullopt, c.value);
        const std::optional<QString> expected =
            c.value ? std::optional<QString>(c.value->isNull() ? QStringLiteral("") : *c.value)
                    : std::nullopt;
        const auto json = made.toJson();
        const CaptionSegment back = CaptionSegment::fromJson(json);
        // The same checks run on the segment as built and on the one read back from JSON, so both
        // ways of making a segment follow one rule.
        for (const CaptionSegment* held : {&made, &back}) {
            const std::optional<QString> read[] = {held->sourceSegmentId(), held->itemId(),
                                                   held->previousItemId(),  held->responseId(),
                                                   held->language(),        held->speakerKey()};
            for (std::size_t i = 0; i < std::size(read); ++i) {
                EXPECT_EQ(read[i].has_value(), expected.has_value()) << c.name << " " << fields[i];
                // Comparing optionals compares presence before content, so an absent field does
                // not equal an empty one.
                EXPECT_EQ(read[i], expected) << c.name << " " << fields[i];
                if (read[i]) {
                    EXPECT_EQ(read[i]->utf16()[read[i]->size()], u'\0') << fields[i];
                }
            }
        }
        // The const `operator[]` of nlohmann::json requires the key to exist, so this relies on
        // `toJson` writing the six metadata keys even when their value is null.
        for (const char* field : fields) {
            EXPECT_EQ(json[field], c.json) << c.name << " " << field;
        }
        EXPECT_EQ(back.toJson(), json) << c.name;
        // Metadata a newer segment lacks is kept; metadata it has, even empty, is taken.
        const CaptionSegment other = segment(QStringLiteral("x"));
        EXPECT_EQ(made.mergeMetadata(other).itemId(), expected) << c.name;
        // In the absent case neither side has an item id and the result stays unset; in the empty
        // cases the merged segment must hold a set but empty id.
        EXPECT_EQ(other.mergeMetadata(made).itemId(), expected) << c.name;
    }
}

// Field by field, a merge takes what the newer segment has set and keeps the rest, whatever
// else either of them has set.
TEST(CaptionSegment, MergeMetadataTakesEachSetFieldOfTheNewer) {
    using Field = std::optional<QString>;
    using Fields = std::array<Field, 6>; // source segment, item, previous item, response,
                                         // language, speaker key
    auto make = [](const Fields& f, std::optional<qint64> speakerId) {
        // The constructor takes the speaker id between the language and the speaker key, so the
        // number is passed apart and the sixth text comes after it.
        return CaptionSegment(QStringLiteral("a"), CaptionKind::translation, 1,
                              QStringLiteral("system"), 1, QStringLiteral("t"),
                              CaptionStatus::completed, f[0], f[1], f[2], f[3], f[4], speakerId,
                              f[5]);
    };
    // Lists the fields in the same order as `make`, so one comparison covers all six and an
    // exchange of two fields would show.
    auto read = [](const CaptionSegment& s) {
        return Fields{s.sourceSegmentId(), s.itemId(),   s.previousItemId(),
                      s.responseId(),      s.language(), s.speakerKey()};
    };
    const Field none;
    // The previous item and the speaker key are left unset on purpose, so that the loop covers
    // filling a gap as well as replacing a value.
    const Fields own{QStringLiteral("s-own"), QStringLiteral("i-own"), none,
                     QStringLiteral("r-own"), QStringLiteral("en"),    none};
    // Six fields with three given values make 18 merges, in which the newer segment has at most
    // one text set. Giving "new" for field 1 must turn "i-own" into "new" and leave the other five
    // as they were.
    for (std::size_t field = 0; field < 6; ++field) {
        for (const Field& given : {none, Field(QStringLiteral("")), Field(QStringLiteral("new"))}) {
            Fields newer;
            newer[field] = given;
            const auto merged = make(own, 3).mergeMetadata(make(newer, std::nullopt));
            Fields expected = own;
            if (given) {
                expected[field] = given;
            }
            EXPECT_EQ(read(merged), expected) << field;
            // The newer segment has no speaker id, so the older one's 3 must remain whichever text
            // field was merged.
            EXPECT_EQ(merged.speakerId(), 3);
            EXPECT_EQ(merged.text(), QStringLiteral("t"));
        }
    }
    const Fields all{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                     QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")};
    // A newer segment with everything set replaces all the fields, including the two that were
    // unset; one with nothing set, two lines below, changes none.
    EXPECT_EQ(read(make(own, 3).mergeMetadata(make(all, 9))), all);
    EXPECT_EQ(make(own, 3).mergeMetadata(make(all, 9)).speakerId(), 9);
    EXPECT_EQ(read(make(all, 9).mergeMetadata(make(Fields{}, std::nullopt))), all);
    // A speaker numbered 0 is a speaker; none stays none.
    EXPECT_EQ(make(own, 0).speakerId(), std::optional<qint64>(0));
    EXPECT_EQ(make(own, std::nullopt).speakerId(), std::nullopt);
    // Zero must survive in both directions: kept when the newer segment has no speaker, and taken
    // when the older has none. A test for truth instead of presence would lose it.
    EXPECT_EQ(make(own, 0).mergeMetadata(make(own, std::nullopt)).speakerId(),
              std::optional<qint64>(0));
    EXPECT_EQ(make(own, std::nullopt).mergeMetadata(make(own, 0)).speakerId(),
              std::optional<qint64>(0));
    // Zero is written to JSON as a number and not as null, so it is still a set value when read
    // back.
    EXPECT_EQ(CaptionSegment::fromJson(make(own, 0).toJson()).speakerId(),
              std::optional<qint64>(0));
}

// An ordered JSON object keeps its keys in the order of insertion, which makes the field order
// part of what is tested.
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
    // An unset field is written as null rather than left out, so the set of keys does not depend
    // on the segment.
    EXPECT_TRUE(json["speakerId"].is_null());

    // All fields are set, with distinct metadata values, so two fields exchanged on writing would
    // show in the exact text below.
    CaptionSegment full(QStringLiteral("t\xe4-1"), CaptionKind::translation, 7,
                        QStringLiteral("microphone"), 9, QStringLiteral("Grüße 你好"),
                        CaptionStatus::failed, QStringLiteral("s1"), QStringLiteral("i1"),
                        QStringLiteral("p1"), QStringLiteral("r1"), QStringLiteral("de"), 2,
                        QStringLiteral("spk"));
    auto back = CaptionSegment::fromJson(full.toJson());
    // The JSON forms are compared instead of the segments, which covers all written fields in one
    // check.
    EXPECT_EQ(back.toJson(), full.toJson());
    EXPECT_EQ(CaptionSegment::fromJson(bare.toJson()).toJson(), bare.toJson());
    EXPECT_EQ(full.toJson().dump(),
              R"({"id":"tä-1","kind":"translation","epoch":7,"audioSource":"microphone",)"
              R"("revision":9,"text":"Grüße 你好","status":"failed","sourceSegmentId":"s1",)"
              R"("itemId":"i1","previousItemId":"p1","responseId":"r1","language":"de",)"
              R"("speakerId":2,"speakerKey":"spk"})");
}

// Two kinds of refusal are told apart: a missing required field or a value of the wrong JSON type
// gives a FormatError, while a string that names no known kind or status gives
// std::invalid_argument.
TEST(CaptionSegment, FromJsonRefusesBadPayloads) {
    auto base = segment(QStringLiteral("x")).toJson();
    struct Case {
        const char* name;
        std::function<void(nlohmann::ordered_json&)> edit;
        // True where the value has the right type but is not one of the known names.
        bool argumentError;
    };
    // A revision of 2.0 is refused although it is whole, because JSON stores it as a float. Kind
    // names are case-sensitive, so "Source" does not match "source".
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
        // A fresh copy per case keeps the payload to one defect, so a refusal can be put down to
        // that edit.
        auto json = base;
        c.edit(json);
        if (c.argumentError) {
            EXPECT_THROW(CaptionSegment::fromJson(json), std::invalid_argument) << c.name;
        } else {
            EXPECT_THROW(CaptionSegment::fromJson(json), toolkit::FormatError) << c.name;
        }
    }
    // Metadata keys may be missing and unknown keys are ignored, in contrast to the id, whose
    // absence is refused above.
    auto missingMetadata = base;
    missingMetadata.erase("speakerKey");
    missingMetadata["extra"] = true;
    EXPECT_NO_THROW(CaptionSegment::fromJson(missingMetadata));
}

// A completed segment at revision 2 meets a partial one at revision 5. Text and status stay as
// settled, while the revision and the speaker id come from the newer one and the item id it lacks
// is kept.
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
    // The printed form carries the type name in front, unlike the bare name such as "failed" that
    // JSON uses.
    EXPECT_EQ(toString(CaptionStatus::partial), QStringLiteral("CaptionStatus.partial"));
}

TEST(CaptionRow, TextsIdentityAndIncompleteness) {
    auto source = segment(QStringLiteral("s"));
    // The id is "t" followed by the text, so translations with different texts also get different
    // ids.
    auto t = [](QString text, CaptionStatus status) {
        return CaptionSegment(QStringLiteral("t") + text, CaptionKind::translation, 0,
                              QStringLiteral("unknown"), 1, text, status, {}, {}, {}, {}, {}, {},
                              {});
    };
    CaptionRow row(std::nullopt, {t(QStringLiteral("a"), CaptionStatus::completed),
                                  t(QString(), CaptionStatus::completed),
                                  t(QStringLiteral("b"), CaptionStatus::failed)});
    // The texts are joined by line breaks without skipping the empty one: "a", "" and "b" give two
    // breaks in a row.
    EXPECT_EQ(row.translated(), QStringLiteral("a\n\nb"));
    // Without a source segment the row is identified by its first translation.
    EXPECT_EQ(row.identity().text(), QStringLiteral("a"));
    // One failed translation is enough, even though the other two are completed.
    EXPECT_TRUE(row.isIncomplete());
    CaptionRow plain(source, {});
    EXPECT_EQ(plain.translated(), QString());
    // The source segment here is still partial, so being partial does not by itself make a row
    // incomplete.
    EXPECT_FALSE(plain.isIncomplete());
    EXPECT_EQ(plain.identity().id(), QStringLiteral("s"));
}

} // namespace
