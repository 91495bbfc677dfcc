// The local stand-in service's requests over a real loopback socket: a body sent to one of its
// routes (signed in or not), or raw bytes for its HTTP reader; and its accounts and captions
// files. The service must answer or close, and go on serving.
#include "fuzz/FuzzSupport.h"
#include "tests/fake_service/EndpointSet.h"
#include "tests/fake_service/FakeService.h"
#include "tools/orvanta-local-service/ExtractiveSummarizer.h"
#include "tools/orvanta-local-service/LocalAccounts.h"
#include "tools/orvanta-local-service/LocalCaptions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>

#include <cstdlib>

namespace {

// Holds the service that every input talks to: it is built once per process, so whatever one input
// changes in it is still there for the next. The first input byte chooses between raw bytes on the
// socket, the two file parsers and a well-formed request to a route. Socket inputs go through
// exchange, which pumps the event loop while it waits. A final plain request on some inputs aborts
// the run if the service has stopped answering.
struct Service {
    fakeservice::FakeService service;
    // Must stay declared after service, which its initializer uses.
    fakeservice::EndpointSet endpoints{service};
    QStringList routes;
    QByteArray token;

    Service() {
        service.setRecording(false);
        endpoints.realtime.recording = false;
        endpoints.auth.addAccount({QStringLiteral("u-1"), QStringLiteral("a@example.test"),
                                   QStringLiteral("pw"), QStringLiteral("A")});
        token = endpoints.auth
                    .openSession(QStringLiteral("u-1"), QStringLiteral("s-1"),
                                 QStringLiteral("r-1"), QStringLiteral("rotation_v1"))
                    .toUtf8();
        endpoints.summary.summarize = [](const QString& text, const QString& kind, const QString&) {
            return localsummary::ExtractiveSummarizer::summarize(text, kind);
        };
        endpoints.deletion.mailCode = [](const QString&, const QString&) {};
        routes = service.routes();
        // An empty route list would also make the modulo that picks a route divide by zero.
        if (service.port() == 0 || routes.isEmpty()) {
            std::abort();
        }
    }

    // Sends `bytes` and waits, bounded, for an answer or the connection's end.
    bool exchange(const QByteArray& bytes, int answerMs = 200) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, service.port());
        const QDeadlineTimer bound(2000);
        while (socket.state() != QAbstractSocket::ConnectedState && !bound.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        socket.write(bytes);
        const QDeadlineTimer answerBound(answerMs);
        // Ends at the first byte, at a disconnect or at the time limit. If the connection was
        // never made, it ends at once and the result is false.
        while (socket.bytesAvailable() == 0 && socket.state() == QAbstractSocket::ConnectedState &&
               !answerBound.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        // One byte counts as an answer; the status is not looked at, so an error reply passes too.
        const bool answered = socket.bytesAvailable() > 0;
        socket.abort();
        QCoreApplication::processEvents();
        return answered;
    }

    QByteArray request(const QString& route, bool signedIn, const QByteArray& body) const {
        // A route is split at its first space: "POST /a" gives method "POST" and path "/a".
        const QByteArray method = route.section(QLatin1Char(' '), 0, 0).toLatin1();
        const QByteArray path = route.section(QLatin1Char(' '), 1).toUtf8();
        QByteArray text = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          "Content-Type: application/json; charset=UTF-8\r\n";
        if (signedIn) {
            text += "Authorization: Bearer " + token + "\r\n";
        }
        // The length is taken from the real body, so blank lines or zero bytes in the fuzzed data
        // stay part of the body.
        return text + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Service local;
    // A count of 256 leaves the byte unchanged. Empty input yields 0 and so takes the raw branch
    // with nothing to send.
    const std::size_t choice = fuzzsupport::take(data, size, 256);
    const QByteArray input = fuzzsupport::bytes(data, size);
    if (choice == 0) {
        (void)local.exchange(input);
    } else if (choice == 1) {
        try {
            (void)localaccounts::withLocalAccount(localaccounts::parseAccounts(input));
        } catch (const localaccounts::AccountsFileError&) {
        }
    } else if (choice == 2) {
        try {
            (void)localcaptions::parseCaptions(input);
        } catch (const localcaptions::CaptionsFileError&) {
        }
    } else {
        // The low bit decides whether the token is sent and the remaining bits pick the route.
        // With 10 routes, choice 25 gives 12 % 10, route 2, signed in.
        const qsizetype route = qsizetype(choice / 2) % local.routes.size();
        (void)local.exchange(local.request(local.routes[route], choice % 2 == 1, input));
    }
    // Whatever came before, the service still serves.
    if (size % 64 == 0 && !local.exchange(local.request(local.routes.front(), false, "{}"), 5000)) {
        std::abort();
    }
    return 0;
}
