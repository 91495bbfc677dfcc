/*
 * Pins down the realtime wire format in both directions: decoding caption segments, reading the
 * replies to start and stop, building commands and classifying message envelopes. Most tests are
 * tables of JSON texts with the expected result, so a new rule usually means a new row. Segments
 * that break the contract raise a FormatError, whereas malformed replies and envelopes must come
 * back as a plain negative result without throwing.
 */
#include "app/core/realtime/RealtimeProtocol.h"
#include "app/core/realtime/RealtimeMessage.h"

#include "toolkit/core/Errors.h"

#include <gtest/gtest.h>

namespace {

nlohmann::json validSegment() {
    // Tests change one field at a time from this accepted base. It also carries an unknown key,
    // extra, which decoding has to ignore.
    return nlohmann::json::parse(R"({"segment_id":"s-17","text":"hello","revision":3,"epoch":0,
        "audio_source":"system","status":"partial","is_final":false,"speaker_id":1,
        "source_segment_id":null,"item_id":"it-9","previous_item_id":null,
        "response_id":"r-2","language":"en","speaker_key":"spk_a","extra":[1]})");
}

// The failure message of decoding the valid segment with `patch` applied (empty: accepted).
std::string decodeFailure(const char* patch) {
    nlohmann::json data = validSegment();
    // In a merge patch, null removes the key instead of storing null. So {"text":null} tests a
    // segment without text, and {"speaker_id":null} one without a speaker.
    data.merge_patch(nlohmann::json::parse(patch));
    try {
        RealtimeProtocol::decode(QStringLiteral("stt"), data);
        return {};
    } catch (const toolkit::FormatError& error) {
        // Only FormatError is turned into text; another exception type would escape and fail the
        // test.
        return error.what();
    }
}

} // namespace

TEST(RealtimeProtocolTest, DecodesSegmentsOfBothKinds) {
    const auto source = RealtimeProtocol::decode(QStringLiteral("stt"), validSegment());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->kind(), CaptionKind::source);
    EXPECT_EQ(source->id(), QStringLiteral("s-17"));
    EXPECT_EQ(source->revision(), 3);
    EXPECT_EQ(source->status(), CaptionStatus::partial);
    EXPECT_EQ(source->speakerId(), 1);
    EXPECT_EQ(source->itemId(), QStringLiteral("it-9"));
    EXPECT_EQ(source->previousItemId(), std::nullopt);
    EXPECT_EQ(source->speakerKey(), QStringLiteral("spk_a"));

    // The same data decodes to either kind: the message type alone decides it.
    const auto translation =
        RealtimeProtocol::decode(QStringLiteral("translation"), validSegment());
    ASSERT_TRUE(translation);
    EXPECT_EQ(translation->kind(), CaptionKind::translation);

    // Other message types give an empty result rather than an error, and the type is matched with
    // its case, so STT is not stt.
    EXPECT_FALSE(RealtimeProtocol::decode(QStringLiteral("status"), validSegment()));
    EXPECT_FALSE(RealtimeProtocol::decode(QStringLiteral("STT"), validSegment()));
}

// A decoded segment holds its audio source name in its key's text, not in a text of its own.
TEST(RealtimeProtocolTest, DecodedSegmentsHoldTheirAudioSourceNameInTheirKey) {
    for (const char* name : {"system", "microphone", "unknown"}) {
        SCOPED_TRACE(name);
        nlohmann::json data = validSegment();
        data["audio_source"] = name;
        const auto decoded = RealtimeProtocol::decode(QStringLiteral("stt"), data);
        ASSERT_TRUE(decoded);
        const QString source = decoded->audioSource();
        const QString& key = decoded->key();
        EXPECT_EQ(source, QString::fromLatin1(name));
        // This compares addresses, not characters: the name must lie inside the key's own buffer.
        // `decoded` stays in scope, so that buffer is still alive here.
        EXPECT_TRUE(source.constData() >= key.constData() &&
                    source.constData() + source.size() <= key.constData() + key.size());
    }
}

// A language of the session's tables is one shared text, not a copy per segment of a long
// session; a code outside them comes as it is.
TEST(RealtimeProtocolTest, DecodedSegmentsShareTheLanguageCodesOfTheTables) {
    struct Case {
        const char* language;
        bool shared;
    };
    for (const Case& c : {Case{"en", true}, Case{"zh", true}, Case{"xx-unlisted", false}}) {
        SCOPED_TRACE(c.language);
        nlohmann::json data = validSegment();
        data["language"] = c.language;
        // Both segments stay alive until the addresses are compared, so a freed buffer cannot be
        // reused and look shared. They differ in id and kind, which shows that sharing does not
        // depend on either.
        const auto first = RealtimeProtocol::decode(QStringLiteral("stt"), data);
        data["segment_id"] = "s-18";
        const auto second = RealtimeProtocol::decode(QStringLiteral("translation"), data);
        ASSERT_TRUE(first && second && first->language() && second->language());
        EXPECT_EQ(*first->language(), QString::fromLatin1(c.language));
        // Equal addresses mean one shared buffer. For the unlisted code the texts are equal but
        // the addresses must differ.
        EXPECT_EQ(first->language()->constData() == second->language()->constData(), c.shared);
    }
}

TEST(RealtimeProtocolTest, SegmentContractViolationsNameTheFirstFailingGroup) {
    const std::string snapshot = "Invalid v2 segment snapshot";
    const std::string speaker = "Invalid v2 speaker";
    const std::string metadata = "Invalid v2 metadata";
    // Groups are checked in the order snapshot, speaker, metadata, and the first failure is
    // reported: a bad language with speaker -1 names the speaker, and with revision 0 the
    // snapshot. The status and is_final must agree, so completed alone fails because the base has
    // is_final false. Numbers must be JSON integers in range: 2.0 and "3" are refused, and so is
    // 18446744073709551615, which does not fit a signed 64-bit value. An empty text is accepted,
    // an empty segment id is not.
    const struct {
        const char* patch;
        std::string failure;
    } cases[] = {
        {R"({"status":"completed"})", snapshot},
        {R"({"status":"completed","is_final":null})", snapshot},
        {R"({"is_final":true})", snapshot},
        {R"({"status":"completed","is_final":true})", {}},
        {R"({"status":"done"})", snapshot},
        {R"({"revision":0})", snapshot},
        {R"({"revision":2.0})", snapshot},
        {R"({"revision":"3"})", snapshot},
        {R"({"revision":18446744073709551615})", snapshot},
        {R"({"epoch":-1})", snapshot},
        {R"({"segment_id":""})", snapshot},
        {R"({"segment_id":7})", snapshot},
        {R"({"text":null})", snapshot},
        {R"({"text":""})", {}},
        {R"({"audio_source":"speaker"})", snapshot},
        {R"({"audio_source":"unknown"})", {}},
        {R"({"speaker_id":-1})", speaker},
        {R"({"speaker_id":"2"})", speaker},
        {R"({"speaker_id":1.5})", speaker},
        {R"({"speaker_id":null})", {}},
        {R"({"language":5})", metadata},
        {R"({"speaker_key":false,"speaker_id":3})", metadata},
        {R"({"language":5,"speaker_id":-1})", speaker},
        {R"({"language":5,"revision":0})", snapshot},
    };
    for (const auto& c : cases) {
        // The patch is printed on failure, since the rows have no names of their own.
        EXPECT_EQ(decodeFailure(c.patch), c.failure) << c.patch;
    }
    // Removing a required key, or data that is not an object at all.
    nlohmann::json missing = validSegment();
    missing.erase("is_final");
    EXPECT_THROW(RealtimeProtocol::decode(QStringLiteral("stt"), missing), toolkit::FormatError);
    EXPECT_THROW(RealtimeProtocol::decode(QStringLiteral("stt"), nlohmann::json::array()),
                 toolkit::FormatError);
    // The nullptr becomes a JSON null, the second kind of non-object tried here.
    EXPECT_THROW(RealtimeProtocol::decode(QStringLiteral("translation"), nullptr),
                 toolkit::FormatError);
}

TEST(RealtimeProtocolTest, ReadyAndStoppedReplies) {
    const auto ready = [](const char* text) {
        return RealtimeProtocol::isReadyReply(nlohmann::json::parse(text));
    };
    // Three things must hold together: the state is started, ready is the boolean true, and the
    // version is the integer 2. The text "true" and the number 2.0 do not count.
    EXPECT_TRUE(ready(R"({"state":"started","ready":true,"protocol_version":2})"));
    EXPECT_FALSE(ready(R"({"state":"started","ready":"true","protocol_version":2})"));
    EXPECT_FALSE(ready(R"({"state":"started","ready":true,"protocol_version":1})"));
    EXPECT_FALSE(ready(R"({"state":"started","ready":true,"protocol_version":2.0})"));
    EXPECT_FALSE(ready(R"({"state":"started","protocol_version":2})"));
    // Data that is not an object must give false, not an exception.
    EXPECT_FALSE(ready("[true,2]"));

    // Only acknowledged and already_stopped are passed on, together with the tail flag. Other
    // outcomes, a stop_ack that is not a boolean and a missing tail_complete become failed with an
    // incomplete tail. The timeout row shows that a tail_complete of true is dropped in that case,
    // so a failed stop never claims a full tail.
    const struct {
        const char* data;
        RealtimeStopResult result;
    } stops[] = {
        {R"({"stop_ack":true,"outcome":"acknowledged","tail_complete":true})",
         {QStringLiteral("acknowledged"), true}},
        {R"({"stop_ack":true,"outcome":"acknowledged","tail_complete":false})",
         {QStringLiteral("acknowledged"), false}},
        {R"({"stop_ack":true,"outcome":"already_stopped","tail_complete":false})",
         {QStringLiteral("already_stopped"), false}},
        {R"({"stop_ack":true,"outcome":"timeout","tail_complete":true})",
         {QStringLiteral("failed"), false}},
        {R"({"stop_ack":"true","outcome":"acknowledged","tail_complete":true})",
         {QStringLiteral("failed"), false}},
        {R"({"stop_ack":true,"outcome":"later","tail_complete":false})",
         {QStringLiteral("failed"), false}},
        {R"({"stop_ack":true,"outcome":"acknowledged"})", {QStringLiteral("failed"), false}},
    };
    for (const auto& c : stops) {
        EXPECT_EQ(RealtimeProtocol::stopResultFrom(nlohmann::json::parse(c.data)), c.result)
            << c.data;
    }
}

// Only the text "applied" counts; no other shape of the field may throw.
TEST(RealtimeProtocolTest, TheStartedReplySaysWhetherTheTerminologyWasApplied) {
    // The last rows put the right words in the wrong place: under another key, as a bare text and
    // inside an array. Looking up a key in those shapes without checking for an object first would
    // throw.
    const struct {
        const char* data;
        bool applied;
    } replies[] = {
        {R"({"ready":true,"terminology_status":"applied"})", true},
        {R"({"terminology_status":"not_applied"})", false},
        {R"({"terminology_status":"Applied"})", false},
        {R"({"terminology_status":true})", false},
        {R"({"terminology_status":null})", false},
        {R"({"terminology_status":["applied"]})", false},
        {R"({"terminology_applied":true})", false},
        {R"({})", false},
        {R"("applied")", false},
        {R"([{"terminology_status":"applied"}])", false},
    };
    for (const auto& reply : replies) {
        EXPECT_EQ(RealtimeProtocol::terminologyApplied(nlohmann::json::parse(reply.data)),
                  reply.applied)
            << reply.data;
    }
}

TEST(RealtimeProtocolTest, CommandsKeepTheirKeyOrder) {
    // The ordered type keeps insertion order. A plain nlohmann::json sorts its keys and would put
    // enable_translation first, so the exact bytes compared below would differ.
    nlohmann::ordered_json config;
    config["source_language"] = "auto";
    config["enable_translation"] = false;
    config["protocol_version"] = 2;
    config["reconnect_count"] = 0;
    EXPECT_EQ(
        RealtimeProtocol::startCommand(config),
        QByteArray(R"({"action":"start","config":{"source_language":"auto",)"
                   R"("enable_translation":false,"protocol_version":2,"reconnect_count":0}})"));
    EXPECT_EQ(RealtimeProtocol::stopCommand(), QByteArray(R"({"action":"stop"})"));
    // Invalid UTF-8 in a text is replaced, never thrown out of a send.
    config["source_language"] = std::string("\xff\xfe");
    // The library's default dump throws on invalid UTF-8, so the command has to be written with a
    // replacing error handler.
    EXPECT_NO_THROW(RealtimeProtocol::startCommand(config));
}

TEST(RealtimeProtocolTest, MessagesReadOnlyWellFormedEnvelopes) {
    // The flag must be the boolean true inside an object. The two cases that follow use the text
    // "true" and a plain string as data; both are read as not terminal.
    const auto terminal =
        RealtimeMessage::fromText(R"({"type":"error","data":{"code":"X","terminal":true}})");
    EXPECT_TRUE(terminal.isJson());
    EXPECT_TRUE(terminal.isTerminalError());
    EXPECT_FALSE(RealtimeMessage::fromText(R"({"type":"error","data":{"terminal":"true"}})")
                     .isTerminalError());
    EXPECT_FALSE(
        RealtimeMessage::fromText(R"({"type":"error","data":"terminal"})").isTerminalError());

    EXPECT_TRUE(RealtimeMessage::fromText(R"({"type":"warning","data":{"segment_skipped":true}})")
                    .isSegmentSkippedWarning());
    EXPECT_EQ(
        RealtimeMessage::fromText(R"({"type":"security_event","data":{"event":"session_expired"}})")
            .securityEvent(),
        QStringLiteral("session_expired"));
    // An event that is not recognised gives no value, so callers do not see the unknown name.
    EXPECT_EQ(RealtimeMessage::fromText(R"({"type":"security_event","data":{"event":"other"}})")
                  .securityEvent(),
              std::nullopt);

    // Not JSON, binary, too deep or too large: passed along raw and read by nobody.
    const QByteArray deep = QByteArray(200, '[') + QByteArray(200, ']');
    // The payload alone fills the limit and the envelope around it adds 24 bytes, so the frame is
    // just over kMaxFrameBytes.
    const QByteArray huge =
        R"({"type":"stt","data":")" + QByteArray(RealtimeMessage::kMaxFrameBytes, 'a') + R"("})";
    for (const QByteArray& frame : {QByteArray("{not json"), deep, huge}) {
        const auto message = RealtimeMessage::fromText(frame);
        EXPECT_FALSE(message.isJson());
        // The frame must come back byte for byte even though it was not parsed.
        EXPECT_EQ(message.raw(), frame);
        EXPECT_TRUE(message.type().isEmpty());
        EXPECT_EQ(message.data(), nullptr);
    }
    // Brackets inside strings do not count towards the depth.
    const QByteArray bracketsInText =
        R"({"type":"stt","data":{"text":")" + QByteArray(200, '[') + R"("}})";
    EXPECT_TRUE(RealtimeMessage::fromText(bracketsInText).isJson());
    EXPECT_FALSE(RealtimeMessage::fromBinary("\x01\x02").isJson());
    // Valid JSON without an envelope object has an empty type, so it matches no handler.
    EXPECT_TRUE(RealtimeMessage::fromText("[1]").type().isEmpty());
}
