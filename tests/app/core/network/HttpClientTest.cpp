#include "app/core/network/HttpClient.h"
#include "tests/support/CoroTest.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/core/Errors.h"
#include "toolkit/logging/SecretRegistry.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Accepts connections and never answers.
class SilentServer {
public:
    SilentServer() { m_server.listen(QHostAddress::LocalHost); }
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(m_server.serverPort()));
    }

private:
    QTcpServer m_server;
};

// Milliseconds past the whole second of the monotonic clock, which Qt's timers run on.
int monotonicPhaseMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() %
                            1000);
}

struct TimedRequest {
    QElapsedTimer clock;
    toolkit::SharedFuture<HttpResponse> reply;
    qint64 elapsedMs = -1;
};

TEST(HttpClientTest, ABoundIsNeverCutShort) {
    SilentServer server;
    HttpClient client;
    // Qt's coarse timers move a 1 s time-out onto a nearby round instant, earlier when the
    // request starts just after a whole second; start requests at several such moments.
    std::vector<std::unique_ptr<TimedRequest>> requests;
    for (const int phase : {5, 20, 35, 50}) {
        // A window, not one millisecond: a loaded machine may not poll at every millisecond.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return monotonicPhaseMs() >= phase && monotonicPhaseMs() < phase + 10; }, 5s));
        auto request = std::make_unique<TimedRequest>();
        request->clock.start();
        HttpRequest get;
        get.url = server.url();
        get.timeout = 1s;
        request->reply = toolkit::SharedFuture<HttpResponse>::fromTask(client.send(get));
        TimedRequest* timed = request.get();
        request->reply.then(&client, [timed] { timed->elapsedMs = timed->clock.elapsed(); });
        requests.push_back(std::move(request));
    }
    for (const auto& request : requests) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return request->elapsedMs >= 0; }, 5s));
        EXPECT_THROW(request->reply.result(), toolkit::TimeoutError);
        EXPECT_GE(request->elapsedMs, 1000);
    }
}

TEST(HttpClientTest, BearerTokensItSendsAreKeptOutOfTheLog) {
    SilentServer server;
    HttpClient client;
    HttpRequest get;
    get.url = server.url();
    get.timeout = 50ms;
    get.headers = {{QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer tok-8c1f2")}};
    EXPECT_THROW(testsupport::runCoro(client.send(get)), toolkit::TimeoutError);
    EXPECT_EQ(toolkit::SecretRegistry::shared().redact(QStringLiteral("sent tok-8c1f2")),
              QStringLiteral("sent <redacted>"));
}

} // namespace
