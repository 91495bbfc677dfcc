#include "app/providers/AudioServiceProvider.h"
#include "tests/app/services/realtime/RealtimeConnectionFixture.h"

namespace {

// The capture client's sink cell over the fixture's connection, as the app cells wire it.
class AudioPcmSinkTest : public RealtimeConnectionFixture {
protected:
    AudioPcmSinkTest() {
        shared = std::shared_ptr<WebSocketService>(websocket.get(), [](WebSocketService*) {});
        container.overrideWith(webSocketServiceProvider, shared);
    }
    std::shared_ptr<WebSocketService> shared;
};

} // namespace

TEST_F(AudioPcmSinkTest, EachChunkLeavesTheSocketAsOneBinaryFrame) {
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    startNow();
    const PcmSink sink = container.read(audioPcmSinkProvider);
    QByteArray chunk(6400, '\0');
    for (int i = 0; i < chunk.size(); ++i) {
        chunk[i] = char(i * 7);
    }
    sink(chunk);
    sink(chunk.left(640)); // the shorter last chunk of a stop

    auto& socket = realtime().latest();
    ASSERT_TRUE(testsupport::waitUntil([&] { return socket.audio.size() == 2; }));
    EXPECT_EQ(socket.audio[0], chunk);
    EXPECT_EQ(socket.audio[1], chunk.left(640));
    EXPECT_EQ(socket.audioOutsideTask, 0);
}
