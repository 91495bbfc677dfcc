/*
 * Runs a callback server on loopback TCP against plain client sockets and checks what it answers,
 * when it ends its wait and how it bounds connections. In each test the server listens first, its
 * port goes to the clients, and sends and reads are retried inside waitUntil because the sockets
 * do not block. A redirect can match once the expected state is set. The last test lowers the
 * descriptor limit of the whole process and puts it back before its final checks.
 */
#include "app/services/google_auth/LoopbackCallbackServer.h"
#include "tests/app/services/google_auth/LoopbackClients.h"
#include "tests/support/CoroTest.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>

using loopbacktest::LoopbackClients;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace {

const QByteArray kState = QByteArrayLiteral("attempt-state");

// The target goes in as given, without escaping, so a test can pass an absolute URL as well as a
// path.
QByteArray requestFor(const QByteArray& method, const QByteArray& target) {
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Looks at both ends of what has arrived so far and leaves the headers between them open. A
// partial reply gives false, so this can be polled.
bool answeredWithThePage(LoopbackClients& clients, int index) {
    const QByteArray reply = clients.received(index);
    return reply.startsWith("HTTP/1.1 200 OK\r\n") &&
           reply.endsWith("\r\n\r\n" + LoopbackCallbackServer::kReturnPage);
}

TEST(LoopbackCallbackServer, EveryRequestGetsTheFixedPageAndOnlyTheExpectedRedirectEndsTheWait) {
    LoopbackCallbackServer server;
    ASSERT_TRUE(server.listen());
    server.setExpectedState(QString::fromLatin1(kState));
    LoopbackClients clients(server.port());
    // The strays fail on path, state, method, absolute-form target and syntax in turn. The last
    // has no line end and is kMaxRequestHead + 6 bytes long, so it passes the head limit without
    // ever being a complete request.
    const QByteArray strays[] = {
        requestFor("GET", "/favicon.ico"),
        requestFor("GET", "/oauth/callback?state=another&code=forged"),
        requestFor("POST", "/oauth/callback?state=" + kState + "&code=forged"),
        requestFor("GET", "http://127.0.0.1/oauth/callback?state=" + kState + "&code=forged"),
        QByteArrayLiteral("nonsense\r\n\r\n"),
        "GET /" + QByteArray(LoopbackCallbackServer::kMaxRequestHead + 1, 'a'),
    };
    for (const QByteArray& stray : strays) {
        const int index = clients.open();
        ASSERT_GE(index, 0);
        // A send fails while the non-blocking connect is still under way, hence the retry.
        ASSERT_TRUE(waitUntil([&] { return clients.send(index, stray); }));
        EXPECT_TRUE(waitUntil([&] { return answeredWithThePage(clients, index); }))
            << stray.left(60).toStdString() << ": " << clients.received(index).toStdString();
    }
    // Checked after all the strays, one of which carried the right state with the wrong method:
    // none may have finished the future.
    EXPECT_FALSE(server.callback().isFinished());
    EXPECT_TRUE(server.isListening()) << "a stray request does not end the attempt";

    const int redirect = clients.open();
    ASSERT_TRUE(waitUntil([&] {
        return clients.send(
            redirect, requestFor("GET", "/oauth/callback?state=" + kState + "&code=the-code"));
    }));
    ASSERT_TRUE(waitUntil([&] { return server.callback().isFinished(); }));
    EXPECT_EQ(server.callback().result().queryItemValue(QStringLiteral("code")),
              QStringLiteral("the-code"));
    // The future is already finished here, so this shows that ending the wait does not cut off the
    // page still owed to the browser.
    EXPECT_TRUE(waitUntil([&] { return answeredWithThePage(clients, redirect); }));
    EXPECT_FALSE(server.isListening());
}

TEST(LoopbackCallbackServer, AConnectionThatSendsNoCompleteRequestIsDroppedAfterItsIdleBound) {
    LoopbackCallbackServer server(LoopbackCallbackServer::Limits{.idleBound = 200ms});
    ASSERT_TRUE(server.listen());
    LoopbackClients clients(server.port());
    // One client sends nothing and the other stops inside its request line; the bound has to cover
    // both.
    const int silent = clients.open();
    const int partial = clients.open();
    ASSERT_TRUE(waitUntil([&] { return clients.send(partial, "GET /oauth/callback HT"); }));
    EXPECT_TRUE(waitUntil([&] { return clients.ended(silent) && clients.ended(partial); }));
    EXPECT_TRUE(clients.received(silent).isEmpty());
    // The client can see the close before the server has forgotten the connection, so the count is
    // polled.
    EXPECT_TRUE(waitUntil([&] { return server.connectionCount() == 0; }));
    EXPECT_TRUE(server.isListening());
}

TEST(LoopbackCallbackServer, ConnectionsBeyondTheCapWaitForRoom) {
    LoopbackCallbackServer server(LoopbackCallbackServer::Limits{.maxConnections = 3});
    ASSERT_TRUE(server.listen());
    LoopbackClients clients(server.port());
    for (int i = 0; i < 3; ++i) {
        ASSERT_GE(clients.open(), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 3; }));
    EXPECT_FALSE(server.isAccepting());
    // These connects succeed although the server is full: the kernel completes them in the listen
    // backlog, where they wait to be accepted.
    for (int i = 0; i < 4; ++i) {
        ASSERT_GE(clients.open(), 0);
    }
    // Each connection asks at once; the server takes the next only when one is done.
    for (int i = 0; i < clients.size(); ++i) {
        ASSERT_TRUE(waitUntil([&] { return clients.send(i, requestFor("GET", "/favicon.ico")); }));
    }
    int most = 0;
    ASSERT_TRUE(waitUntil([&] {
        most = std::max(most, server.connectionCount());
        bool all = true;
        for (int i = 0; i < clients.size(); ++i) {
            // The call stands before the && so that each poll reads every client, even after one
            // was found unanswered.
            all = answeredWithThePage(clients, i) && all;
        }
        return all;
    }));
    EXPECT_LE(most, 3);
    EXPECT_TRUE(waitUntil([&] { return server.isAccepting(); }));
}

// Highest descriptor open in this process.
int highestDescriptor() {
    // Starts at the last standard stream, so an empty listing still gives a usable number.
    int highest = 2;
    const QDir open(QStringLiteral("/proc/self/fd"));
    // Sockets and pipes are links to nothing on disk: System lists them too.
    for (const QString& entry : open.entryList(QDir::Files | QDir::System)) {
        highest = std::max(highest, entry.toInt());
    }
    return highest;
}

TEST(LoopbackCallbackServer, WithNoDescriptorsLeftAcceptingPausesAndTheRedirectStillArrives) {
    LoopbackCallbackServer server(
        LoopbackCallbackServer::Limits{.idleBound = 500ms, .acceptRetry = 100ms});
    ASSERT_TRUE(server.listen());
    server.setExpectedState(QString::fromLatin1(kState));

    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    rlimit lowered = previous;
    // The limit is one above the highest number allowed. With 20 as the highest open descriptor it
    // becomes 61, which leaves 21 to 60, or 40 descriptors, above it.
    lowered.rlim_cur = rlim_t(highestDescriptor() + 1 + 40);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Every descriptor left goes to a client (the free ones below the limit may be more than
    // the 40 above the highest), so the server's accept has none.
    LoopbackClients clients(server.port());
    // The size bound keeps the loop finite if the limit has no effect.
    while (clients.size() < 4096 && clients.open() >= 0) {
    }
    // Read straight after the failed open, before another call can change errno. EMFILE shows that
    // the process limit was what stopped the loop.
    ASSERT_EQ(errno, EMFILE);
    ASSERT_TRUE(waitUntil([&] { return server.acceptFailures() > 0; }));
    // Each failed accept is followed by a pause: while nothing can be accepted, every try is a
    // failure and the next one waits for the retry, so the count of tries stays that of the
    // failures instead of spinning.
    const int attempts = server.acceptAttempts();
    const int failures = server.acceptFailures();
    ASSERT_TRUE(waitUntil([&] { return server.acceptFailures() >= failures + 3; }));
    // If failures go from 2 to 5, attempts must also have grown by exactly 3.
    EXPECT_EQ(server.acceptAttempts() - attempts, server.acceptFailures() - failures);
    EXPECT_FALSE(server.isAccepting());

    // Frees descriptors for the new client and for the server's accepts. The closed connections
    // may still be queued ahead of the redirect, and the silent ones left open hold server
    // descriptors until the idle bound, which is why the wait below is longer.
    for (int i = 0; i < clients.size() / 2; ++i) {
        clients.close(i);
    }
    const int redirect = clients.open();
    ASSERT_GE(redirect, 0);
    ASSERT_TRUE(waitUntil([&] {
        return clients.send(
            redirect, requestFor("GET", "/oauth/callback?state=" + kState + "&code=the-code"));
    }));
    // EXPECT rather than ASSERT, so that a timeout still goes on to restore the limit.
    EXPECT_TRUE(waitUntil([&] { return server.callback().isFinished(); }, 15s));
    ::setrlimit(RLIMIT_NOFILE, &previous);
    // Done: nothing listens or tries any more.
    EXPECT_FALSE(server.isListening());
    EXPECT_FALSE(server.isAccepting());
}

} // namespace
