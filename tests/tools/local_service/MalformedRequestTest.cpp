// Every route of the stand-in's endpoint families, with bodies no client sends, signed in and
// not: each gets an error reply (or its ordinary answer), never a server fault or a crash.
#include "app/core/network/HttpClient.h"
#include "tests/fake_service/EndpointSet.h"
#include "tests/support/CoroTest.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A depth of 3 gives "[[[]]]". The text is valid JSON, and a parser that recurses once per level
// needs stack in proportion to the depth.
QByteArray deeplyNested(int depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

TEST(MalformedRequestTest, EveryRouteAnswersMalformedBodiesWithoutAServerFault) {
    fakeservice::FakeService service;
    fakeservice::EndpointSet endpoints(service);
    endpoints.auth.addAccount({QStringLiteral("u-1"), QStringLiteral("a@example.test"),
                               QStringLiteral("pw"), QStringLiteral("A")});
    const QByteArray token = endpoints.auth
                                 .openSession(QStringLiteral("u-1"), QStringLiteral("s-1"),
                                              QStringLiteral("r-1"), QStringLiteral("rotation_v1"))
                                 .toUtf8();
    // Beside broken JSON there are well-formed bodies with the wrong shape: fields of the wrong
    // type, the largest unsigned 64-bit number, which no signed 64-bit field can hold, and an
    // escaped NUL character inside a string.
    const QList<QByteArray> bodies = {
        "",
        "not json",
        "null",
        "[]",
        "{}",
        "\"text\"",
        R"({"email":5,"password":[],"session_id":{},"fencing_token":"7","text":7,)"
        R"("summary_type":null,"refresh_token":1.5,"purpose":true,"device_id":-1})",
        R"({"fencing_token":18446744073709551615,"expires_in":1e308,"text":"\u0000"})",
        "{\"email\":\"\xc3\x28\"}", // not UTF-8
        deeplyNested(20000),
    };
    const QStringList routes = service.routes();
    // A list that came back empty would let the loops below pass without a single request.
    ASSERT_GE(routes.size(), 20);

    HttpClient http;
    int requests = 0;
    for (const QString& route : routes) {
        // A route is listed as its method, a space and its path, so "POST /x" gives "POST" and
        // "/x".
        const QByteArray method = route.section(QLatin1Char(' '), 0, 0).toLatin1();
        const QString path = route.section(QLatin1Char(' '), 1);
        for (const bool signedIn : {false, true}) {
            for (const QByteArray& body : bodies) {
                HttpRequest request;
                request.method = method;
                // The query is malformed as well, so routes that read parameters instead of a body
                // are also tried with an encoded NUL.
                request.url = QUrl(service.origin().toString() + path +
                                   QStringLiteral("?transaction_id=%00&x=[]"));
                request.headers = {{"content-type", "application/json; charset=UTF-8"}};
                if (signedIn) {
                    request.headers.append({"authorization", "Bearer " + token});
                }
                request.body = body;
                const HttpResponse reply = testsupport::runCoro(http.send(request));
                ++requests;
                // Demands a real HTTP status, so a connection dropped without a reply fails too. A
                // 2xx answer is as acceptable as a 4xx.
                EXPECT_GT(reply.statusCode, 0) << qPrintable(route);
                EXPECT_LT(reply.statusCode, 500) << qPrintable(route) << " signed in: " << signedIn
                                                 << " body: " << body.left(60).constData()
                                                 << " reply: " << reply.body.constData();
            }
        }
    }
    // Shows that no combination was left out: 20 routes would make 20 * 2 * 10 = 400 requests.
    EXPECT_EQ(requests, routes.size() * 2 * bodies.size());
}

TEST(MalformedRequestTest, BytesThatAreNotHttpLeaveTheServiceServing) {
    fakeservice::FakeService service;
    fakeservice::EndpointSet endpoints(service);
    // The first entry needs its length spelled out, since it starts with a NUL byte, where a plain
    // literal would end. Others have impossible content lengths, a WebSocket upgrade without its
    // key, or a header that never finishes.
    const QList<QByteArray> garbage = {
        QByteArray("\x00\x01\x02\x03 hello\r\n\r\n", 15),
        "GET\r\n\r\n",
        "POST /api/v1/auth/login HTTP/1.1\r\nContent-Length: -5\r\n\r\n{}",
        "POST /api/v1/auth/login HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "GET /ws/v1/realtime HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
        "GET /ws/v1/realtime HTTP/1.1\r\nUpgrade: websocket\r\n" + QByteArray(20000, 'x') +
            "\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: x\r\n" + QByteArray(64 * 1024, 'h'),
    };
    for (const QByteArray& bytes : garbage) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, service.port());
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(bytes);
        // The service answers or closes; either way it goes on serving.
        testsupport::waitUntil(
            [&] {
                // An unfinished header may get no answer at all, so the wait is short and its
                // result is not checked.
                return socket.bytesAvailable() > 0 ||
                       socket.state() != QAbstractSocket::ConnectedState;
            },
            300ms);
        socket.abort();
    }
    HttpClient http;
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(service.apiBaseUrl() + QStringLiteral("/auth/login"));
    request.headers = {{"content-type", "application/json; charset=UTF-8"}};
    request.body = "{}";
    // 400 is the proof of life: the request was parsed, routed and turned down for its empty
    // object, after all the garbage before it.
    EXPECT_EQ(testsupport::runCoro(http.send(request)).statusCode, 400);
}
