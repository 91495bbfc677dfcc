/*
 * Checks method calls and raw messages between the two sides of an in-process messenger pair. A
 * call is encoded on the app side, delivered later from the event loop and run as a coroutine by
 * the host's handler; its value or failure travels back as a reply, which the caller's task
 * returns or throws. The tests follow value types, the mapping of failures, the change of handlers
 * and the order of messages. They also hold that a call must end with an error when its reply can
 * no longer come, because the handler let go of it or the pair was destroyed.
 */
#include "tests/support/CoroTest.h"
#include "tests/toolkit/channels/QtPrinters.h"
#include "toolkit/channels/ChannelErrorCodes.h"
#include "toolkit/channels/InProcessMessengerPair.h"
#include "toolkit/channels/MethodChannel.h"
#include "toolkit/channels/StandardMethodCodec.h"
#include "toolkit/core/Errors.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoroTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using testsupport::runCoro;
using testsupport::waitUntil;
using toolkit::BinaryMessenger;
using toolkit::ChannelError;
using toolkit::InProcessMessengerPair;
using toolkit::MethodCall;
using toolkit::MethodChannel;
using toolkit::MissingPluginError;
using toolkit::StandardMethodCodec;
namespace codes = toolkit::channel_error_codes;

namespace {

const QString kChannel = QStringLiteral("com.orvanta.test/method");

// Runs the task and returns the error it fails with, so a test can look at its fields. A test that
// ignores the result checks the type alone. An error of another type is not caught here and fails
// the test by escaping.
template <typename Error> Error failureOf(QCoro::Task<QCborValue> task) {
    try {
        const QCborValue value = runCoro(std::move(task));
        ADD_FAILURE() << "expected a failure, got " << value.toDiagnosticNotation().toStdString();
    } catch (const Error& error) {
        return error;
    }
    // ADD_FAILURE only records, so an unexpected success comes this far. Throwing ends the test
    // without having to make up an Error to return.
    throw std::logic_error("unreachable");
}

class MethodChannelTest : public ::testing::Test {
protected:
    InProcessMessengerPair pair;
    MethodChannel host{pair.hostSide(), kChannel};
    MethodChannel app{pair.appSide(), kChannel};
};

} // namespace

TEST_F(MethodChannelTest, CallIsDeliveredLaterAndItsValueComesBackWithTypesKept) {
    std::vector<MethodCall> seen;
    host.setMethodCallHandler([&](MethodCall call) -> QCoro::Task<QCborValue> {
        seen.push_back(call);
        co_await QCoro::sleepFor(1ms); // an answer that comes after a suspension
        // Sends back what arrived, so one reply shows that values survive the way there and the
        // way back.
        co_return QCborArray{call.method, call.arguments};
    });
    // 2 and 2.0 differ only in type, which a codec could lose. The byte array needs its explicit
    // length, as it begins with a zero byte that would otherwise end it.
    const QCborMap arguments{{QStringLiteral("integer"), 2},
                             {QStringLiteral("double"), 2.0},
                             {QStringLiteral("bytes"), QByteArray("\x00\x7f", 2)}};
    // The call is already under way here, but nothing has run the event loop, so the handler can't
    // have seen it.
    auto task = app.invokeMethod(QStringLiteral("startCapture"), arguments);
    EXPECT_TRUE(seen.empty()) << "delivery must not run inside send";

    const QCborArray reply = runCoro(std::move(task)).toArray();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(reply.at(0).toString(), QStringLiteral("startCapture"));
    EXPECT_EQ(reply.at(1), QCborValue(arguments));
    EXPECT_TRUE(reply.at(1).toMap().value(QStringLiteral("integer")).isInteger());
    EXPECT_TRUE(reply.at(1).toMap().value(QStringLiteral("double")).isDouble());
    // No arguments cross as null.
    runCoro(app.invokeMethod(QStringLiteral("stopCapture")));
    EXPECT_TRUE(seen.back().arguments.isNull());
}

TEST_F(MethodChannelTest, HandlerFailuresBecomeErrorAndNotImplementedReplies) {
    host.setMethodCallHandler([](MethodCall call) -> QCoro::Task<QCborValue> {
        if (call.method == QStringLiteral("full")) {
            // The details use the integer 1 and the string "1" as keys. They must stay two
            // entries, with "one" under the first and 2 under the second.
            throw ChannelError(QStringLiteral("STREAM_START_FAILED"),
                               QStringLiteral("The stream did not start"),
                               QCborMap{{1, QStringLiteral("one")}, {QStringLiteral("1"), 2}});
        }
        if (call.method == QStringLiteral("bare")) {
            throw ChannelError(QStringLiteral("STOP_PENDING"));
        }
        if (call.method == QStringLiteral("undetailable")) {
            // A URL value can't be encoded, so these details are lost on the way, but the code and
            // the message must still reach the caller.
            throw ChannelError(QStringLiteral("CODE"), QStringLiteral("kept"),
                               QCborValue(QUrl(QStringLiteral("https://example.invalid"))));
        }
        if (call.method == QStringLiteral("crash")) {
            // An exception that is no channel error is reported under a general code, with its
            // text as the message.
            throw std::runtime_error("boom");
        }
        if (call.method == QStringLiteral("unencodable")) {
            // Here the handler succeeds and the failure comes only when its value is encoded. The
            // caller must get an error reply all the same.
            co_return QCborValue(QUrl(QStringLiteral("https://example.invalid")));
        }
        // A handler can disown a method this way; the caller sees the same error type as when no
        // handler is set.
        throw MissingPluginError(call.method);
    });

    const auto full = failureOf<ChannelError>(app.invokeMethod(QStringLiteral("full")));
    EXPECT_EQ(full.code(), QStringLiteral("STREAM_START_FAILED"));
    EXPECT_EQ(full.message(), QStringLiteral("The stream did not start"));
    EXPECT_EQ(full.details().toMap().value(1), QCborValue(QStringLiteral("one")));
    EXPECT_EQ(full.details().toMap().value(QStringLiteral("1")), QCborValue(2));

    const auto bare = failureOf<ChannelError>(app.invokeMethod(QStringLiteral("bare")));
    EXPECT_EQ(bare.code(), QStringLiteral("STOP_PENDING"));
    // A missing message stays missing and does not turn into an empty string.
    EXPECT_FALSE(bare.message().has_value());

    const auto undetailable =
        failureOf<ChannelError>(app.invokeMethod(QStringLiteral("undetailable")));
    EXPECT_EQ(undetailable.code(), QStringLiteral("CODE"));
    EXPECT_EQ(undetailable.message(), QStringLiteral("kept"));

    const auto crash = failureOf<ChannelError>(app.invokeMethod(QStringLiteral("crash")));
    EXPECT_EQ(crash.code(), codes::kUnexpectedError);
    EXPECT_EQ(crash.message(), QStringLiteral("boom"));
    EXPECT_EQ(failureOf<ChannelError>(app.invokeMethod(QStringLiteral("unencodable"))).code(),
              codes::kUnexpectedError);

    failureOf<MissingPluginError>(app.invokeMethod(QStringLiteral("unknownMethod")));
}

TEST_F(MethodChannelTest, MissingOrRemovedHandlerIsNotImplemented) {
    failureOf<MissingPluginError>(app.invokeMethod(QStringLiteral("any")));
    MethodChannel other(pair.appSide(), QStringLiteral("nobody.listens"));
    failureOf<MissingPluginError>(other.invokeMethod(QStringLiteral("any")));

    host.setMethodCallHandler([](MethodCall) -> QCoro::Task<QCborValue> { co_return true; });
    EXPECT_EQ(runCoro(app.invokeMethod(QStringLiteral("any"))), QCborValue(true));
    // An empty function removes the handler, and the name counts as unserved again.
    host.setMethodCallHandler({});
    failureOf<MissingPluginError>(app.invokeMethod(QStringLiteral("any")));

    {
        // Registers on the same side and name as host, whose own handler was removed above, so
        // nothing is left to answer once this one goes.
        MethodChannel scoped(pair.hostSide(), kChannel);
        scoped.setMethodCallHandler([](MethodCall) -> QCoro::Task<QCborValue> { co_return 1; });
        EXPECT_EQ(runCoro(app.invokeMethod(QStringLiteral("any"))), QCborValue(1));
    }
    // The destroyed channel took its handler with it.
    failureOf<MissingPluginError>(app.invokeMethod(QStringLiteral("any")));
}

TEST_F(MethodChannelTest, BadArgumentsAndMalformedMessagesGiveErrors) {
    // The argument already fails to encode on the calling side. No handler is set yet, so a call
    // that did go out would fail with MissingPluginError instead.
    EXPECT_THROW(runCoro(app.invokeMethod(QStringLiteral("m"),
                                          QCborValue(QUrl(QStringLiteral("https://x.invalid"))))),
                 toolkit::FormatError);

    bool called = false;
    host.setMethodCallHandler([&](MethodCall) -> QCoro::Task<QCborValue> {
        called = true;
        co_return QCborValue(nullptr);
    });
    // The outer optional tells whether the callback has run, the inner one whether it was given
    // any reply bytes.
    std::optional<std::optional<QByteArray>> reply;
    // Sent straight through the messenger, past the encoding of MethodChannel, so the host's
    // channel meets bytes that are no method call.
    pair.appSide().send(kChannel, QByteArray("\xff\x00", 2),
                        [&](std::optional<QByteArray> bytes) { reply = std::move(bytes); });
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    EXPECT_FALSE(called);
    try {
        // An error reply is thrown as a ChannelError while it is decoded, so getting past this
        // line means the bytes were taken as a success.
        StandardMethodCodec::decodeReply(*reply);
        ADD_FAILURE() << "a malformed call must be refused";
    } catch (const ChannelError& error) {
        EXPECT_EQ(error.code(), codes::kMalformedMessage);
    }
}

TEST(InProcessMessengerPair, MessagesAndRepliesKeepOneOrderPerDirection) {
    InProcessMessengerPair pair;
    // Index 0 is the host and 1 the app. In the callbacks, side is the one at which something
    // arrives.
    BinaryMessenger* sides[] = {&pair.hostSide(), &pair.appSide()};
    constexpr int kCount = 300;
    // Per side: what arrived at it, in order: "m<i>" for a message, "r<i>" for a reply.
    std::vector<QString> arrived[2];
    for (int side = 0; side < 2; ++side) {
        sides[side]->setMessageHandler(
            QStringLiteral("seq"),
            [&, side](const QByteArray& message, BinaryMessenger::BinaryReply reply) {
                arrived[side].push_back(QStringLiteral("m") + QString::fromUtf8(message));
                // The reply is queued before this note, so it must arrive before it too.
                reply(message);
                // Goes from the side that just answered back to the caller, the same way as the
                // reply.
                sides[side]->send(QStringLiteral("note"), message);
            });
        sides[side]->setMessageHandler(
            QStringLiteral("note"),
            [&, side](const QByteArray& message, BinaryMessenger::BinaryReply) {
                arrived[side].push_back(QStringLiteral("n") + QString::fromUtf8(message));
            });
    }
    // All 600 calls are sent before the event loop runs, so both directions are full when delivery
    // starts.
    for (int i = 0; i < kCount; ++i) {
        for (int side = 0; side < 2; ++side) {
            sides[side]->send(QStringLiteral("seq"), QByteArray::number(i),
                              [&, side](std::optional<QByteArray> reply) {
                                  // Leaves only this callback. The entry is then missing, so the
                                  // wait below never reaches its count and fails the test.
                                  ASSERT_TRUE(reply.has_value());
                                  arrived[side].push_back(QStringLiteral("r") +
                                                          QString::fromUtf8(*reply));
                              });
        }
    }
    // Each side gets 300 messages, 300 replies and 300 notes, 900 entries in all.
    ASSERT_TRUE(waitUntil(
        [&] { return arrived[0].size() == 3 * kCount && arrived[1].size() == 3 * kCount; }));
    for (int side = 0; side < 2; ++side) {
        // Split in two, since how the messages mix with replies and notes is not checked, only the
        // order within each list.
        std::vector<QString> messages, repliesAndNotes;
        for (const QString& entry : arrived[side]) {
            (entry.startsWith(u'm') ? messages : repliesAndNotes).push_back(entry);
        }
        for (int i = 0; i < kCount; ++i) {
            EXPECT_EQ(messages[i], QStringLiteral("m%1").arg(i)) << side;
            // From the other side: reply to our i-th call, then its note of our i-th call.
            EXPECT_EQ(repliesAndNotes[2 * i], QStringLiteral("r%1").arg(i)) << side;
            // For i = 2 the entries at 4 and 5 must be r2 and n2.
            EXPECT_EQ(repliesAndNotes[2 * i + 1], QStringLiteral("n%1").arg(i)) << side;
        }
    }
}

TEST(InProcessMessengerPair, CallsWhoseReplyCannotComeFailInsteadOfHanging) {
    auto pair = std::make_unique<InProcessMessengerPair>();
    // A handler that lets go of the reply without answering.
    pair->hostSide().setMessageHandler(QStringLiteral("drops"),
                                       [](const QByteArray&, BinaryMessenger::BinaryReply) {});
    // A handler that keeps the reply and never answers.
    std::vector<BinaryMessenger::BinaryReply> kept;
    // The copy in kept holds the reply open, so this call counts as waiting and not as dropped.
    pair->hostSide().setMessageHandler(
        QStringLiteral("keeps"),
        [&](const QByteArray&, BinaryMessenger::BinaryReply reply) { kept.push_back(reply); });

    MethodChannel drops(pair->appSide(), QStringLiteral("drops"));
    // The handler's reply goes out of scope unanswered, and that alone must fail the call.
    EXPECT_EQ(failureOf<ChannelError>(drops.invokeMethod(QStringLiteral("m"))).code(),
              codes::kReplyDropped);

    // The channel is a temporary that is gone after this statement; the call has to live on
    // without it.
    auto keptCall = toolkit::SharedFuture<QCborValue>::fromTask(
        MethodChannel(pair->appSide(), QStringLiteral("keeps")).invokeMethod(QStringLiteral("m")));
    // Makes sure the first call has reached the handler. The event loop does not run again between
    // the second call and the reset, so the pair is destroyed with one call in each state.
    ASSERT_TRUE(waitUntil([&] { return kept.size() == 1; }));
    auto queuedCall = toolkit::SharedFuture<QCborValue>::fromTask(
        MethodChannel(pair->appSide(), QStringLiteral("keeps")).invokeMethod(QStringLiteral("m")));
    pair.reset(); // the second call is still queued, the first one is held by the handler
    EXPECT_FALSE(keptCall.isFinished())
        << "failures are delivered later, not inside the destructor";
    // Both calls end with the same code, whether the handler had seen them or not.
    for (auto* call : {&keptCall, &queuedCall}) {
        ASSERT_TRUE(waitUntil([&] { return call->isFinished(); }));
        try {
            call->result();
            ADD_FAILURE() << "expected CHANNEL_CLOSED";
        } catch (const ChannelError& error) {
            EXPECT_EQ(error.code(), codes::kChannelClosed);
        }
    }
    // A late answer to a closed pair is ignored.
    kept.front()(StandardMethodCodec::encodeSuccessEnvelope(1));
    kept.clear();
}

TEST(InProcessMessengerPair, AHandlerMayDestroyThePairItRunsOn) {
    auto pair = std::make_unique<InProcessMessengerPair>();
    pair->hostSide().setMessageHandler(QStringLiteral("quit"),
                                       [&](const QByteArray&, BinaryMessenger::BinaryReply reply) {
                                           // Destroys the pair while it is still delivering this
                                           // message. The reply is the handler's own parameter, so
                                           // it can still be used on the next line.
                                           pair.reset();
                                           reply(StandardMethodCodec::encodeSuccessEnvelope(1));
                                       });
    auto call = toolkit::SharedFuture<QCborValue>::fromTask(
        MethodChannel(pair->appSide(), QStringLiteral("quit")).invokeMethod(QStringLiteral("m")));
    ASSERT_TRUE(waitUntil([&] { return call.isFinished(); }));
    EXPECT_FALSE(pair);
    // The answer was given after the pair was gone, so the caller gets an error and not the value
    // 1.
    EXPECT_THROW(call.result(), ChannelError);
}
