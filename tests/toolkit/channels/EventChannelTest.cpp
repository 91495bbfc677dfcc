/*
 * Checks event streams between two EventChannel ends joined by an in-process messenger pair. A
 * listen on the app side reaches the host's stream handler, which keeps the sink; what is pushed
 * into the sink travels back to the callbacks of Received, and cancelling or destroying the
 * subscription comes back to the handler as a cancel. Messages arrive from the event loop, so the
 * tests wait until one side shows a step before they go on. The rule behind the tests is that a
 * sink or subscription whose stream is over turns inert and can't reach a later listener.
 */
#include "toolkit/channels/EventChannel.h"
#include "tests/support/CoroTest.h"
#include "tests/toolkit/channels/QtPrinters.h"
#include "toolkit/channels/ChannelErrorCodes.h"
#include "toolkit/channels/InProcessMessengerPair.h"
#include "toolkit/channels/MethodChannel.h"
#include "toolkit/core/Errors.h"

#include <QCborArray>
#include <QCborMap>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using testsupport::waitUntil;
using toolkit::ChannelError;
using toolkit::EventChannel;
using toolkit::EventSink;
using toolkit::InProcessMessengerPair;
namespace codes = toolkit::channel_error_codes;

namespace {

// Both ends use this one name, as messages find their channel by it.
const QString kStream = QStringLiteral("screen_capture_audio_stream");

// Records what the sending side is asked, keeps the sink, and can refuse.
class RecordingStreamHandler : public toolkit::StreamHandler {
public:
    std::optional<ChannelError> onListen(const QCborValue& arguments,
                                         std::shared_ptr<EventSink> sink) override {
        // Noted before the refusal, so refused listens are counted too.
        listens.push_back(arguments);
        if (refuseListen) {
            return ChannelError(QStringLiteral("NOT_INITIALIZED"), QStringLiteral("refused"));
        }
        // A cancel does not clear the kept sink. Waiting for a non-null sink therefore works only
        // for the first accepted listen; later ones are awaited through the size of listens.
        this->sink = std::move(sink);
        return std::nullopt;
    }
    std::optional<ChannelError> onCancel(const QCborValue& arguments) override {
        cancels.push_back(arguments);
        return std::nullopt;
    }

    std::vector<QCborValue> listens;
    std::vector<QCborValue> cancels;
    std::shared_ptr<EventSink> sink;
    bool refuseListen = false;
};

// What the listening side saw.
struct Received {
    std::vector<QCborValue> events;
    std::vector<ChannelError> errors;
    // A count, so a second end of stream would show as 2.
    int done = 0;

    std::unique_ptr<toolkit::EventSubscription> listen(EventChannel& channel,
                                                       QCborValue arguments = {}) {
        // The callbacks hold a pointer to this object, so it has to stay where it is while events
        // can still arrive.
        return channel.listen([this](const QCborValue& event) { events.push_back(event); },
                              [this](const ChannelError& error) { errors.push_back(error); },
                              [this] { ++done; }, std::move(arguments));
    }
};

class EventChannelTest : public ::testing::Test {
protected:
    // Declared before the channels, so it is destroyed after them.
    InProcessMessengerPair pair;
    EventChannel host{pair.hostSide(), kStream};
    EventChannel app{pair.appSide(), kStream};
    // Shared, so a test can still look at the handler and its sink after handing it to a channel.
    std::shared_ptr<RecordingStreamHandler> handler = std::make_shared<RecordingStreamHandler>();
    Received received;

    void SetUp() override { host.setStreamHandler(handler); }
};

} // namespace

TEST_F(EventChannelTest, ListenDeliversEventsAndErrorsInOrderUntilEndOfStream) {
    auto subscription = received.listen(app, QCborMap{{QStringLiteral("k"), 1}});
    ASSERT_TRUE(waitUntil([&] { return handler->sink != nullptr; }));
    EXPECT_EQ(handler->listens.at(0), QCborValue(QCborMap{{QStringLiteral("k"), 1}}));

    for (int i = 0; i < 50; ++i) {
        // Each event is four bytes of its own index, so 3 gives 03 03 03 03 and a swapped or lost
        // event shows in the comparison below.
        handler->sink->success(QByteArray(4, char(i)));
    }
    handler->sink->error(QStringLiteral("CAPTURE_FAILED"), QStringLiteral("lost"), QCborArray{7});
    // An error does not end a stream. This event still arrives and makes the total 50 + 1 = 51.
    handler->sink->success(QStringLiteral("after error"));
    handler->sink->endOfStream();
    // The sink turns inactive at once on the sending side, before the listener has heard of the
    // end.
    EXPECT_FALSE(handler->sink->isActive());
    handler->sink->success(QStringLiteral("after end")); // dropped

    // The end is sent last, so once it has arrived all events before it must have arrived too.
    ASSERT_TRUE(waitUntil([&] { return received.done == 1; }));
    ASSERT_EQ(received.events.size(), 51u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(received.events[i], QCborValue(QByteArray(4, char(i))));
    }
    EXPECT_EQ(received.events.back(), QCborValue(QStringLiteral("after error")));
    ASSERT_EQ(received.errors.size(), 1u);
    EXPECT_EQ(received.errors[0].code(), QStringLiteral("CAPTURE_FAILED"));
    EXPECT_EQ(received.errors[0].message(), QStringLiteral("lost"));
    EXPECT_EQ(received.errors[0].details(), QCborValue(QCborArray{7}));
    EXPECT_FALSE(subscription->isActive());

    // An ended subscription sends no cancel when it goes.
    subscription.reset();
    // Runs what is queued, so that a cancel sent by mistake would be recorded before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(handler->cancels.empty());
}

TEST_F(EventChannelTest, CancelStopsTheStreamAndLaterEventsAreDropped) {
    auto subscription = received.listen(app, QStringLiteral("args"));
    ASSERT_TRUE(waitUntil([&] { return handler->sink != nullptr; }));
    handler->sink->success(1);
    ASSERT_TRUE(waitUntil([&] { return received.events.size() == 1; }));

    handler->sink->success(2); // queued, but the listener cancels before it arrives
    // Takes effect at once on the listening side, so event 2, already on its way, must be dropped
    // on arrival.
    subscription->cancel();
    ASSERT_TRUE(waitUntil([&] { return handler->cancels.size() == 1; }));
    // The cancel carries the same arguments as the listen it ends.
    EXPECT_EQ(handler->cancels[0], QCborValue(QStringLiteral("args")));
    EXPECT_FALSE(handler->sink->isActive());
    handler->sink->success(3);

    // A new listen starts a new stream; the old sink stays inert.
    auto oldSink = handler->sink;
    Received second;
    auto again = second.listen(app);
    ASSERT_TRUE(waitUntil([&] { return handler->listens.size() == 2; }));
    // The new stream has the same name and is live, yet 4 must not slip into it through the old
    // sink.
    oldSink->success(4);
    handler->sink->success(5);
    ASSERT_TRUE(waitUntil([&] { return second.events.size() == 1; }));
    // Gives stray events time to arrive, so 2, 3 or 4 would show up in the comparisons.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.events, std::vector<QCborValue>{QCborValue(1)});
    EXPECT_EQ(second.events, std::vector<QCborValue>{QCborValue(5)});

    // Destroying the subscription cancels too.
    again.reset();
    ASSERT_TRUE(waitUntil([&] { return handler->cancels.size() == 2; }));
}

TEST_F(EventChannelTest, EventsWhileNobodyListensAreDropped) {
    // The receiving side has no subscription: events sent now go nowhere.
    auto subscription = received.listen(app);
    ASSERT_TRUE(waitUntil([&] { return handler->sink != nullptr; }));
    subscription.reset();
    ASSERT_TRUE(waitUntil([&] { return handler->cancels.size() == 1; }));
    handler->sink->success(1);

    // Nor do events of a replaced handler or of a destroyed channel reach a later listener.
    auto second = std::make_shared<RecordingStreamHandler>();
    {
        // A second channel on the same side and name takes the stream over from host. When it
        // goes, host does not get the stream back, though it still exists with its handler; that
        // is why the late listen below finds nobody.
        EventChannel scoped(pair.hostSide(), kStream);
        scoped.setStreamHandler(second);
        subscription = received.listen(app);
        ASSERT_TRUE(waitUntil([&] { return second->sink != nullptr; }));
    }
    EXPECT_FALSE(second->sink->isActive());
    second->sink->success(2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.events.empty());
    // With the channel gone, nobody serves the stream any more.
    subscription->cancel();
    auto late = received.listen(app);
    // A listen that nobody serves does not throw; the failure comes through the error callback.
    ASSERT_TRUE(waitUntil([&] { return !received.errors.empty(); }));
    EXPECT_EQ(received.errors.back().code(), codes::kNotImplemented);
}

TEST_F(EventChannelTest, RefusedListenAndCallbacksThatEndTheirSubscription) {
    handler->refuseListen = true;
    auto refused = received.listen(app);
    ASSERT_TRUE(waitUntil([&] { return received.errors.size() == 1; }));
    EXPECT_EQ(received.errors[0].code(), QStringLiteral("NOT_INITIALIZED"));
    EXPECT_EQ(received.errors[0].message(), QStringLiteral("refused"));
    refused.reset();

    handler->refuseListen = false;
    // Delivery waits for the event loop, so this is assigned before the callback can reset it.
    std::unique_ptr<toolkit::EventSubscription> self;
    int events = 0;
    self = app.listen([&](const QCborValue&) {
        ++events;
        // Destroys the subscription from inside its own callback. The count goes up first, so the
        // callback touches none of its captures after the reset.
        self.reset(); // a listener that stops after its first event
    });
    ASSERT_TRUE(waitUntil([&] { return handler->sink != nullptr; }));
    handler->sink->success(1);
    // Already sent when the first event ends the subscription, so it must be dropped and the count
    // stays 1.
    handler->sink->success(2);
    ASSERT_TRUE(waitUntil([&] { return !handler->cancels.empty(); }));
    EXPECT_EQ(events, 1);
}

TEST_F(EventChannelTest, ListeningAgainOnTheSameChannelReplacesTheEarlierSubscription) {
    Received first;
    auto subscription = first.listen(app);
    ASSERT_TRUE(waitUntil([&] { return handler->sink != nullptr; }));
    Received second;
    // The usual re-subscribe: the new subscription exists before the old one is destroyed.
    subscription = second.listen(app, QStringLiteral("again"));
    ASSERT_TRUE(waitUntil([&] { return handler->listens.size() == 2; }));
    // The new listen itself cancels the earlier stream. Destroying the replaced subscription
    // afterwards must not send a second cancel, which would hit the new stream.
    EXPECT_EQ(handler->cancels.size(), 1u) << "the earlier stream is cancelled before the new one";
    ASSERT_TRUE(handler->sink->isActive());
    handler->sink->success(QStringLiteral("for the new listener"));
    ASSERT_TRUE(waitUntil([&] { return second.events.size() == 1; }));
    EXPECT_TRUE(first.events.empty());
    EXPECT_TRUE(subscription->isActive());
}

TEST(EventChannelLifetime, ChannelObjectsOutlivingTheirMessengerTurnInert) {
    // Held by pointers so that the test can destroy the messenger first and the objects built on
    // it later, the reverse of the usual order.
    auto pair = std::make_unique<InProcessMessengerPair>();
    auto handler = std::make_shared<RecordingStreamHandler>();
    auto host = std::make_unique<EventChannel>(pair->hostSide(), kStream);
    auto app = std::make_unique<EventChannel>(pair->appSide(), kStream);
    auto method = std::make_unique<toolkit::MethodChannel>(pair->appSide(), kStream);
    method->setMethodCallHandler(
        [](toolkit::MethodCall) -> QCoro::Task<QCborValue> { co_return QCborValue(1); });
    host->setStreamHandler(handler);
    Received received;
    auto subscription = received.listen(*app);
    ASSERT_TRUE(waitUntil([&] { return handler->sink != nullptr; }));

    pair.reset();
    handler->sink->success(1);
    // Neither an end nor a cancel was sent; the loss of the messenger alone makes the sink
    // inactive.
    EXPECT_FALSE(handler->sink->isActive());
    try {
        testsupport::runCoro(method->invokeMethod(QStringLiteral("m")));
        ADD_FAILURE() << "a call on a destroyed messenger must fail";
    } catch (const ChannelError& error) {
        EXPECT_EQ(error.code(), codes::kChannelClosed);
    }
    // Each of these now cleans up after its messenger is gone and must not reach into it.
    subscription.reset();
    method.reset();
    app.reset();
    host.reset();
    EXPECT_TRUE(received.events.empty());
}
