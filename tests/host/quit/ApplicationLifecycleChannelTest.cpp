/*
 * Plays the library's end of the quit handshake: a quit request makes the host call prepareToQuit,
 * and the answer, an error or silence decides whether rig.control counts an exit. The exit is only
 * counted, so the test process lives on. A yes is enough only when the saved history was
 * acknowledged over the update channel, so tests that expect an exit call acknowledgeIdleHistory
 * first. The outcome is read after quitPending has turned false or the exit was counted.
 */
#include "tests/host/quit/QuitRig.h"

#include "toolkit/async/SharedFuture.h"

#include <gtest/gtest.h>

namespace {

using hosttest::ChannelHarness;
using hosttest::QuitRig;
using hosttest::Reply;

QCborMap lifecycleIdleActivity() {
    QCborMap map;
    for (const char* key : {"recording", "realtimeSessionActive", "nativeStartPending",
                            "nativeStopPending", "historySavePending"}) {
        map.insert(QString::fromLatin1(key), false);
    }
    return map;
}

// The library reports an idle activity and has its saved history acknowledged, over the
// update channel, as its client does before it agrees to quit.
void acknowledgeIdleHistory(QuitRig& rig) {
    toolkit::MethodChannel update(rig.library(), host::DesktopUpdateChannel::kChannelName);
    const Reply reported = ChannelHarness::settle(
        rig.harness.send(update, QStringLiteral("reportActivity"), lifecycleIdleActivity()));
    // A failed ASSERT returns from this helper only; the calling test goes on and then fails at
    // its own checks.
    ASSERT_TRUE(reported.value.has_value());
    QCborMap saved;
    // The acknowledgement names the revision from the reply to the report, so the report must come
    // first. If the revision moves afterwards, the acknowledgement is stale and a yes no longer
    // ends the program.
    saved.insert(QStringLiteral("revision"),
                 reported.value->toMap().value(QStringLiteral("revision")));
    ASSERT_EQ(
        ChannelHarness::settle(rig.harness.send(update, QStringLiteral("historySaved"), saved)),
        Reply::ok(true));
}

TEST(ApplicationLifecycleChannelTest, RequestQuitIsAnsweredAtOnceAndThenAsksTheLibrary) {
    QuitRig rig;
    toolkit::MethodChannel lifecycle(rig.library(),
                                     host::ApplicationLifecycleChannel::kChannelName);
    bool repliedBeforeAsked = false;
    int asked = 0;
    // Declared ahead of the handler, which captures it by reference, and assigned only when
    // requestQuit is sent.
    toolkit::SharedFuture<QCborValue> request;
    lifecycle.setMethodCallHandler([&](toolkit::MethodCall call) -> QCoro::Task<QCborValue> {
        if (call.method == QLatin1String("prepareToQuit")) {
            ++asked;
            // Sampled while the library is being asked, because afterwards the request is finished
            // whichever came first.
            repliedBeforeAsked = request.isFinished();
            EXPECT_EQ(call.arguments, QCborValue(nullptr));
        }
        co_return QCborValue(false);
    });
    // The extra argument must neither fail the request nor be passed on: the handler expects null
    // arguments.
    QCborMap ignored;
    ignored.insert(QStringLiteral("now"), true);
    request = rig.harness.send(lifecycle, QStringLiteral("requestQuit"), ignored);
    EXPECT_EQ(ChannelHarness::settle(request), Reply::ok(QCborValue(nullptr)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked == 1; }));
    EXPECT_TRUE(repliedBeforeAsked);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.delegate.quitPending(); }));
    EXPECT_EQ(rig.control.exits, 0);

    // prepareToQuit goes from host to library only; sent the other way it is answered as a missing
    // method.
    EXPECT_EQ(ChannelHarness::settle(rig.harness.send(lifecycle, QStringLiteral("prepareToQuit"))),
              Reply::missing());
}

TEST(ApplicationLifecycleChannelTest, OnlyABooleanTrueFromTheLibraryIsConsent) {
    enum class Answer { value, error, notImplemented };
    const struct {
        const char* name;
        Answer answer;
        QCborValue value;
        bool quits;
    } rows[] = {
        {"true", Answer::value, QCborValue(true), true},
        {"false", Answer::value, QCborValue(false), false},
        {"the text true", Answer::value, QCborValue(QStringLiteral("true")), false},
        {"null", Answer::value, QCborValue(nullptr), false},
        {"the number 1", Answer::value, QCborValue(1), false},
        {"an error", Answer::error, QCborValue(), false},
        {"not implemented", Answer::notImplemented, QCborValue(), false},
    };
    // Each row needs a fresh rig, since a granted quit keeps its permit and would spoil the next
    // row.
    for (const auto& row : rows) {
        QuitRig rig;
        acknowledgeIdleHistory(rig);
        toolkit::MethodChannel lifecycle(rig.library(),
                                         host::ApplicationLifecycleChannel::kChannelName);
        const Answer answer = row.answer;
        const QCborValue value = row.value;
        lifecycle.setMethodCallHandler(
            [answer, value](toolkit::MethodCall) -> QCoro::Task<QCborValue> {
                if (answer == Answer::error) {
                    throw toolkit::ChannelError(QStringLiteral("BUSY"));
                }
                if (answer == Answer::notImplemented) {
                    throw toolkit::MissingPluginError(QStringLiteral("prepareToQuit"));
                }
                co_return value;
            });
        rig.delegate.requestTermination();
        // requestTermination only starts the handshake; the answer needs the event loop, so the
        // quit is still undecided here.
        EXPECT_TRUE(rig.delegate.quitPending()) << row.name;
        ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.delegate.quitPending(); }))
            << row.name;
        // For the number 1, the reply is an integer and not a boolean, so exits stays 0, no permit
        // remains and new captures are allowed.
        EXPECT_EQ(rig.control.exits, row.quits ? 1 : 0) << row.name;
        // A quit keeps its permit while the process ends; a refusal leaves none behind.
        EXPECT_EQ(rig.gate().permit().has_value(), row.quits) << row.name;
        EXPECT_EQ(rig.gate().allowsNewCapture(), !row.quits) << row.name;
    }
}

TEST(ApplicationLifecycleChannelTest, SilencePastTheTimeOutIsARefusalAndALateYesIsIgnored) {
    QuitRig rig;
    acknowledgeIdleHistory(rig);
    toolkit::MethodChannel lifecycle(rig.library(),
                                     host::ApplicationLifecycleChannel::kChannelName);
    // Both calls wait on this one promise. The first outlasts the time-out; the second comes after
    // setValue(true) and so gets its yes without further help.
    toolkit::Promise<bool> late;
    int asked = 0;
    lifecycle.setMethodCallHandler([&](toolkit::MethodCall) -> QCoro::Task<QCborValue> {
        ++asked;
        const auto wait = late.future();
        co_return QCborValue(co_await wait);
    });
    rig.delegate.requestTermination();
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked == 1; }));
    EXPECT_TRUE(rig.delegate.quitPending());
    // Nothing has answered, so what ends this wait is the rig's prepareToQuit time-out of 1500 ms.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.delegate.quitPending(); }));
    EXPECT_FALSE(rig.gate().permit().has_value());

    late.setValue(true);
    // Without this round trip the check below could pass merely because the late yes had not
    // reached the host yet.
    rig.drainLibrary();
    EXPECT_EQ(rig.control.exits, 0);

    // Not left pending: the next quit asks again.
    rig.delegate.requestTermination();
    // No second acknowledgement is needed: the timed-out quit left the one from the start of the
    // test valid.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.control.exits == 1; }));
    EXPECT_EQ(asked, 2);
}

} // namespace
