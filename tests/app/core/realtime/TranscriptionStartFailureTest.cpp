/*
 * Checks how a failed transcription start is reduced to a stage and a known code, and how that
 * pair becomes text for the user. Failures arrive as a given code, as backend JSON or as a thrown
 * value, and in each case an unknown code falls back to START_FAILED. The stage then matters
 * mainly for the message, where a code's own text comes before the stage's general one.
 */
#include "app/core/realtime/TranscriptionStartFailure.h"

#include "app/core/network/HttpClient.h"
#include "toolkit/core/Errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using Stage = TranscriptionStartStage;

TEST(TranscriptionStartFailureTest, KeepsOnlyKnownCodes) {
    // The match is exact: http_429 is dropped while HTTP_429 is kept, and HTTP_418 shows that the
    // HTTP prefix alone is not enough. Dropping unknown codes keeps arbitrary text out of the
    // code.
    const struct {
        QString given;
        QString kept;
    } cases[] = {
        {QStringLiteral("TASK_FAILED"), QStringLiteral("START_FAILED")},
        {QStringLiteral("FEATURE_DISABLED"), QStringLiteral("START_FAILED")},
        {QStringLiteral("MICROPHONE_START_FAILED"), QStringLiteral("START_FAILED")},
        {QString(), QStringLiteral("START_FAILED")},
        {QStringLiteral("HTTP_418"), QStringLiteral("START_FAILED")},
        {QStringLiteral("http_429"), QStringLiteral("START_FAILED")},
        {QStringLiteral("HTTP_429"), QStringLiteral("HTTP_429")},
        {QStringLiteral("STOP_PENDING"), QStringLiteral("STOP_PENDING")},
        {QStringLiteral("HISTORY_SAVE_FAILED"), QStringLiteral("HISTORY_SAVE_FAILED")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptionStartFailure(Stage::lease, c.given).code(), c.kept)
            << c.given.toStdString();
    }
    const TranscriptionStartFailure pending(Stage::capture, QStringLiteral("STOP_PENDING"));
    EXPECT_EQ(pending.toString(), QStringLiteral("capture/STOP_PENDING"));
    // what() carries the same stage/code text as toString().
    EXPECT_STREQ(pending.what(), "capture/STOP_PENDING");
    EXPECT_EQ(toString(Stage::consent), QStringLiteral("TranscriptionStartStage.consent"));
}

TEST(TranscriptionStartFailureTest, FromBackendMapsOriginTerminalAndCode) {
    // The origin outranks the code: IDLE_TIMEOUT from upstream becomes UPSTREAM_FAILED, and
    // CORPUS_UNSUPPORTED from internal becomes INTERNAL_REALTIME_ERROR. Without an origin a known
    // code is kept, while an unknown one can become UPSTREAM_FAILED only if terminal is the
    // boolean true; the text "true" does not count. The Server_error row shows that terminal alone
    // is not sufficient. Wrong field types and non-objects give START_FAILED.
    const struct {
        const char* data;
        const char* code;
    } cases[] = {
        {R"({"code":"QWEN_REALTIME_X","terminal":true})", "UPSTREAM_FAILED"},
        {R"({"code":"QWEN_REALTIME_X"})", "START_FAILED"},
        {R"({"code":"QWEN_REALTIME_X","terminal":"true"})", "START_FAILED"},
        {R"({"code":"COMMON_ERROR","terminal":true})", "UPSTREAM_FAILED"},
        {R"({"code":"Server_error","terminal":true})", "START_FAILED"},
        {R"({"code":"CORPUS_UNSUPPORTED","terminal":true})", "CORPUS_UNSUPPORTED"},
        {R"({"code":"CORPUS_UNSUPPORTED","origin":"internal"})", "INTERNAL_REALTIME_ERROR"},
        {R"({"code":"IDLE_TIMEOUT","origin":"upstream"})", "UPSTREAM_FAILED"},
        {R"({"code":"REALTIME_CLIENT_BACKPRESSURE"})", "INTERNAL_REALTIME_ERROR"},
        {R"({"code":42,"terminal":true})", "START_FAILED"},
        {R"({"origin":5})", "START_FAILED"},
        {R"([1,2])", "START_FAILED"},
    };
    for (const auto& c : cases) {
        const auto failure = TranscriptionStartFailure::fromBackend(nlohmann::json::parse(c.data));
        // The stage is backend whatever the data holds, even for the array.
        EXPECT_EQ(failure.stage(), Stage::backend) << c.data;
        EXPECT_EQ(failure.code().toStdString(), c.code) << c.data;
    }
}

TEST(TranscriptionStartFailureTest, FromErrorClassifiesThrownValues) {
    const auto convert = [](std::exception_ptr error, Stage stage) {
        return TranscriptionStartFailure::fromError(std::move(error), stage);
    };
    const TranscriptionStartFailure lease(Stage::lease, QStringLiteral("HTTP_503"));
    // A failure that is already classified passes through whole: it keeps its lease stage although
    // capture is given here.
    EXPECT_EQ(convert(std::make_exception_ptr(lease), Stage::capture), lease);
    EXPECT_EQ(convert(std::make_exception_ptr(toolkit::TimeoutError()), Stage::connection).code(),
              QStringLiteral("TIMEOUT"));
    // A channel error's own code is kept if it is known, with the stage supplied by the caller;
    // the next case has an unknown code and falls back.
    const auto channel =
        convert(std::make_exception_ptr(toolkit::ChannelError(QStringLiteral("NO_DISPLAY"))),
                Stage::capture);
    EXPECT_EQ(channel.toString(), QStringLiteral("capture/NO_DISPLAY"));
    EXPECT_EQ(convert(std::make_exception_ptr(
                          toolkit::ChannelError(QStringLiteral("MICROPHONE_CONFIGURATION_FAILED"))),
                      Stage::capture)
                  .code(),
              QStringLiteral("START_FAILED"));
    EXPECT_EQ(
        convert(std::make_exception_ptr(NetworkError(QStringLiteral("reset"))), Stage::connection)
            .code(),
        QStringLiteral("NETWORK_ERROR"));
    // An int is not a std::exception, so the conversion also needs a catch-all branch.
    EXPECT_EQ(convert(std::make_exception_ptr(42), Stage::history).toString(),
              QStringLiteral("history/START_FAILED"));
}

TEST(TranscriptionStartFailureTest, MessageTakesOwnTextThenStopTextThenStageText) {
    const auto text = [](Stage stage, const char* code, bool chinese) {
        return TranscriptionStartFailure(stage, QString::fromLatin1(code)).message(chinese);
    };
    // Used for STOP_TIMEOUT here; STOP_PENDING below is the other code that selects the stop text.
    const QString stopEn =
        QStringLiteral("Audio stop is not confirmed. Retry Stop before starting a new recording.");
    EXPECT_EQ(text(Stage::capture, "STOP_TIMEOUT", false), stopEn);
    EXPECT_EQ(text(Stage::capture, "STOP_PENDING", true),
              QStringLiteral("音频停止尚未确认。请再次点击停止，确认后再开始新录音。"));
    // The stop text belongs to the capture stage only.
    EXPECT_EQ(text(Stage::history, "STOP_TIMEOUT", false),
              QStringLiteral("History could not be saved. Captions are retained. Retry saving "
                             "before a new recording."));
    // This code has its own text, so the result must be the same at each of these stages, capture
    // included.
    for (const Stage stage : {Stage::eligibility, Stage::lease, Stage::capture}) {
        EXPECT_EQ(text(stage, "UPDATE_INSTALL_PENDING", false),
                  QStringLiteral("An update installation is pending. Finish or cancel the update "
                                 "before starting recording."));
    }
    // TIMEOUT has no text of its own here, so the connection stage's text is used. The next case,
    // at the same stage, shows a code's own text winning.
    EXPECT_EQ(text(Stage::connection, "TIMEOUT", false),
              QStringLiteral("Unable to connect to the live service. Check your network and "
                             "retry."));
    EXPECT_EQ(text(Stage::connection, "RECOVERY_BUDGET_EXHAUSTED", true),
              QStringLiteral("已达到恢复次数上限，已有字幕已保留。请检查网络后重新开始新会话。"));
    EXPECT_EQ(text(Stage::lease, "HTTP_429", true),
              QStringLiteral("无法取得实时会话，请稍后重试。"));
}

TEST(TranscriptionStartFailureTest, EveryStageAndCodeHasTextInBothLanguages) {
    const char* codes[] = {"START_FAILED",        "TIMEOUT",
                           "UPSTREAM_FAILED",     "STOP_FAILED",
                           "HISTORY_SAVE_FAILED", "UPDATE_REQUIRED"};
    // Counts from 0 up to history, so a stage declared after history would not be covered until
    // this bound is moved.
    for (int s = 0; s <= static_cast<int>(Stage::history); ++s) {
        for (const char* code : codes) {
            const TranscriptionStartFailure failure(static_cast<Stage>(s),
                                                    QString::fromLatin1(code));
            const QString en = failure.message(false);
            const QString zh = failure.message(true);
            EXPECT_FALSE(en.isEmpty()) << failure.what();
            EXPECT_FALSE(zh.isEmpty()) << failure.what();
            // Equal texts would mean that one language had been returned for both.
            EXPECT_NE(en, zh) << failure.what();
        }
    }
}
