/*
 * Runs one realtime WebSocket connection at a time: it reads the access token, acquires a lease,
 * opens the socket and keeps the lease alive with a heartbeat. Each attempt carries a generation
 * number, and cleanupConnection raises the current one, so that older continuations and socket
 * signals find themselves outdated and do nothing. That method is the common way out for errors,
 * remote closes and disconnects. The slow part of the teardown runs on in the background, linked
 * into a chain that disconnectAndWait can await.
 */
#include "app/services/WebSocketService.h"
#include "app/core/AppLogging.h"

#include "app/core/network/HttpClient.h"
#include "app/services/AccountApiException.h"
#include "app/services/AccountService.h"
#include "app/services/RealtimeLeaseHeartbeat.h"
#include "toolkit/async/WithTimeout.h"

#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

namespace {

using Stage = TranscriptionStartStage;

// Returns before the connection is up; the outcome arrives through the socket's signals. The
// socket has no parent, and closeRealtimeSocket later disposes of it.
QWebSocket* openRealtimeSocket(const QUrl& url,
                               const QList<std::pair<QByteArray, QByteArray>>& headers) {
    auto* socket = new QWebSocket();
    // A faulty peer cannot make the client buffer without bound.
    socket->setMaxAllowedIncomingMessageSize(RealtimeMessage::kMaxFrameBytes);
    socket->setMaxAllowedIncomingFrameSize(RealtimeMessage::kMaxFrameBytes);
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    socket->open(request);
    return socket;
}

// The lease is given back at most `timeout` later; every failure is ignored.
QCoro::Task<void> releaseRealtimeLease(std::shared_ptr<AccountService> accounts,
                                       RealtimeLeaseHandle lease,
                                       std::chrono::milliseconds timeout) {
    try {
        co_await toolkit::withTimeout(accounts->releaseRealtimeLease(std::move(lease)), timeout);
    } catch (...) {
    }
}

// An acquisition that outlived its wait: a lease it still yields is released.
QCoro::Task<void> releaseLateLease(toolkit::SharedFuture<RealtimeLeaseHandle> acquisition,
                                   std::shared_ptr<AccountService> accounts,
                                   std::chrono::milliseconds timeout) {
    // Waits on the same shared acquisition as runConnect did, this time without a limit. A failed
    // acquisition leaves the optional empty, so there is nothing to give back.
    std::optional<RealtimeLeaseHandle> lease;
    try {
        lease = co_await acquisition;
    } catch (...) {
    }
    if (lease) {
        co_await releaseRealtimeLease(std::move(accounts), *lease, timeout);
    }
}

// Closes the socket outside the signal that led here (a socket must not be torn down inside
// its own handlers), waits at most `timeout` for the close, then hands it to deleteLater.
QCoro::Task<void> closeRealtimeSocket(QPointer<QWebSocket> socket,
                                      std::chrono::milliseconds timeout) {
    // The zero timer resumes this coroutine from the event loop, after the handler that triggered
    // the cleanup has returned. The QPointer is then tested because the socket may be gone by that
    // time.
    toolkit::Promise<void> nextTurn;
    QTimer::singleShot(0, [nextTurn]() mutable { nextTurn.setValue(); });
    co_await nextTurn.future();
    if (!socket) {
        co_return;
    }
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        toolkit::Promise<void> closed;
        QObject::connect(socket, &QWebSocket::disconnected, socket,
                         [closed]() mutable { closed.setValue(); });
        socket->close();
        // close() may finish at once, in which case there is nothing to wait for.
        if (socket && socket->state() != QAbstractSocket::UnconnectedState) {
            try {
                co_await toolkit::withTimeout(closed.future(), timeout);
            } catch (...) {
            }
        }
    }
    if (socket) {
        socket->deleteLater();
    }
}

// Waits for both steps and swallows their errors, so a failed teardown neither hides the second
// step nor breaks the chain.
QCoro::Task<void> joinRealtimeSteps(toolkit::SharedFuture<void> first,
                                    toolkit::SharedFuture<void> second) {
    try {
        co_await first;
    } catch (...) {
    }
    try {
        co_await second;
    } catch (...) {
    }
}

} // namespace

WebSocketService::WebSocketService(WebSocketServiceDependencies deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_closeChain(toolkit::SharedFuture<void>::ready()) {
    // A caller may supply its own way to open a channel; the real socket is only the default.
    if (!m_deps.openChannel) {
        m_deps.openChannel = openRealtimeSocket;
    }
}

WebSocketService::~WebSocketService() {
    // Skips a repeated dispose, which would run the cleanup a second time.
    if (!m_disposed) {
        dispose();
    }
}

// While a heartbeat runs, its handle is preferred, since m_lease keeps the one from the start of
// the connection. Must be called before the heartbeat is dropped.
std::optional<RealtimeLeaseHandle> WebSocketService::heldLease() const {
    if (m_lease && m_heartbeat) {
        return m_heartbeat->handle();
    }
    return m_lease;
}

// Starts an attempt only when none is running or connected. A second call during connecting
// returns failed and leaves the running attempt alone.
QCoro::Task<WebSocketConnectResult> WebSocketService::connect(bool confirmedTakeover) {
    if (m_disposed) {
        co_return WebSocketConnectResult::failed;
    }
    if (m_channel && m_status == WebSocketStatus::connected) {
        qCInfo(lcWebSocketService, "WebSocket already connected.");
        co_return WebSocketConnectResult::alreadyConnected;
    }
    if (m_status == WebSocketStatus::connecting) {
        qCInfo(lcWebSocketService, "WebSocket connection already in progress.");
        co_return WebSocketConnectResult::failed;
    }
    // Example: this attempt gets generation 5; a disconnect makes the current one 6, and whatever
    // still carries 5 is ignored.
    const quint64 generation = ++m_generation;
    m_lastFailure.reset();
    publish(WebSocketStatus::connecting);
    qCInfo(lcWebSocketService, "Attempting to connect to WebSocket...");
    co_return co_await runConnect(generation, confirmedTakeover);
}

// After each wait it checks first that the service still exists and then that the attempt still
// owns the connection. If not, it returns without cleaning up, because the state may already
// belong to a newer attempt.
QCoro::Task<WebSocketConnectResult> WebSocketService::runConnect(quint64 generation,
                                                                 bool confirmedTakeover) {
    QPointer<WebSocketService> self(this);
    // Copied to locals because a lease may have to be released after the service has been
    // destroyed.
    const auto accounts = m_deps.accounts;
    const auto releaseTimeout = m_deps.releaseTimeout;
    Stage stage = Stage::connection;
    std::optional<RealtimeLeaseHandle> lease;
    QString accessToken;
    try {
        const auto token =
            co_await toolkit::withTimeout(m_deps.accessToken(), m_deps.connectTimeout);
        if (!self || !owns(generation)) {
            co_return WebSocketConnectResult::failed;
        }
        // The placeholder text for a signed-out user counts as no token, just like an empty one.
        if (!token || token->isEmpty() || *token == QStringLiteral("LOGGED_OUT_TOKEN")) {
            qCWarning(lcWebSocketService, "Access token not found or invalid. Cannot connect.");
            // The failure is recorded before the cleanup, since the cleanup publishes the status
            // and listeners may then ask for the reason.
            m_lastFailure.emplace(Stage::connection, QStringLiteral("NOT_SIGNED_IN"));
            cleanupConnection(WebSocketStatus::error);
            co_return WebSocketConnectResult::failed;
        }
        accessToken = *token;

        // Each attempt has its own lease session id, while the device UUID is derived from the
        // remembered device id.
        const QString leaseSessionId = uuidV4();
        if (!m_deviceId) {
            const QString deviceId =
                co_await toolkit::withTimeout(m_deps.deviceId(), m_deps.connectTimeout);
            if (!self || !owns(generation)) {
                co_return WebSocketConnectResult::failed;
            }
            m_deviceId = deviceId; // only a successful read is kept for the run
        }
        const QString deviceUuid = stableDeviceUuid(*m_deviceId);

        // Errors caught from here on are reported under the lease stage, earlier ones under the
        // connection stage.
        stage = Stage::lease;
        // A shared future, so that releaseLateLease can await the same acquisition again after a
        // timeout here.
        auto acquisition = toolkit::SharedFuture<RealtimeLeaseHandle>::fromTask(
            accounts->acquireRealtimeLease(confirmedTakeover, deviceUuid, leaseSessionId));
        try {
            lease = co_await toolkit::withTimeout(acquisition, m_deps.connectTimeout);
        } catch (const toolkit::TimeoutError&) {
            // The request may still succeed after the timeout and leave a lease that nobody uses.
            // A separate task deals with that, as a catch block cannot co_await; the timeout
            // itself goes on to the outer handler.
            toolkit::SharedFuture<void>::fromTask(
                releaseLateLease(acquisition, accounts, releaseTimeout));
            throw;
        } catch (const AccountApiException& refusal) {
            if (!self || !owns(generation)) {
                co_return WebSocketConnectResult::failed;
            }
            // A conflict gets its own result and ends as disconnected, not as error, so the caller
            // can tell it from a real failure.
            if (refusal.error == QStringLiteral("REALTIME_LEASE_CONFLICT")) {
                m_lastFailure.emplace(Stage::lease, refusal.error);
                cleanupConnection(WebSocketStatus::disconnected);
                co_return WebSocketConnectResult::leaseConflict;
            }
            if (refusal.error != QStringLiteral("FEATURE_DISABLED")) {
                m_lastFailure.emplace(Stage::lease, refusal.error);
                qCWarning(lcWebSocketService, "Realtime lease acquisition failed: %s",
                          qPrintable(m_lastFailure->code()));
                cleanupConnection(WebSocketStatus::error);
                co_return WebSocketConnectResult::failed;
            }
            // Leases are switched off: the connection goes on without one.
        }
    } catch (...) {
        if (!self || !owns(generation)) {
            co_return WebSocketConnectResult::failed;
        }
        m_lastFailure = TranscriptionStartFailure::fromError(std::current_exception(), stage);
        cleanupConnection(WebSocketStatus::error);
        co_return WebSocketConnectResult::failed;
    }

    if (!self || !owns(generation)) {
        // A lease that arrives for an abandoned attempt is given back at once.
        if (lease) {
            co_await releaseRealtimeLease(accounts, *lease, releaseTimeout);
        }
        co_return WebSocketConnectResult::failed;
    }
    // From here on cleanupConnection is responsible for releasing the lease; until now the local
    // variable was its only holder.
    m_lease = lease;

    std::exception_ptr failure;
    try {
        co_await openChannel(generation, std::move(accessToken));
    } catch (...) {
        failure = std::current_exception();
    }
    // After a socket error or close the handler has already cleaned up and recorded the reason.
    // Returning here keeps that reason from being overwritten.
    if (!self || !owns(generation)) {
        co_return WebSocketConnectResult::failed;
    }
    if (failure) {
        m_lastFailure = TranscriptionStartFailure::fromError(failure, Stage::connection);
        cleanupConnection(WebSocketStatus::error);
        co_return WebSocketConnectResult::failed;
    }
    publish(WebSocketStatus::connected);
    if (m_lease) {
        startHeartbeat();
    }
    co_return WebSocketConnectResult::connected;
}

// Completes once the socket is open, and throws if it fails, closes or exceeds connectTimeout. The
// caller does the cleanup for a timeout.
QCoro::Task<void> WebSocketService::openChannel(quint64 generation, QString token) {
    // The headers hold the bearer token and the lease: never log them.
    QList<std::pair<QByteArray, QByteArray>> headers{
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
    // Without a lease only the Authorization header is sent.
    if (m_lease) {
        headers.append({QByteArrayLiteral("X-Orvanta-Lease-Session"), m_lease->sessionId.toUtf8()});
        headers.append({QByteArrayLiteral("X-Orvanta-Fencing-Token"),
                        QByteArray::number(m_lease->fencingToken)});
    }
    QWebSocket* socket = m_deps.openChannel(m_deps.endpoint, headers);
    // Must be set before the signals are connected, because the handlers drop events from a socket
    // that is not the current channel.
    m_channel = socket;
    toolkit::Promise<void> ready;
    // Kept as a member so that cleanupConnection can end the wait below when the attempt is
    // abandoned.
    m_readiness = ready;

    // The handlers capture the socket and generation of this attempt, which lets them recognise
    // late events. Using this as context makes Qt drop the connections when the service is
    // destroyed.
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, socket, generation](const QString& text) {
                         onFrame(socket, generation, RealtimeMessage::fromText(text.toUtf8()));
                     });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, socket, generation](const QByteArray& bytes) {
                         onFrame(socket, generation, RealtimeMessage::fromBinary(bytes));
                     });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket, generation, ready](QAbstractSocket::SocketError) mutable {
                         onSocketError(socket, generation);
                         ready.setError(std::make_exception_ptr(
                             NetworkError(QStringLiteral("WebSocket failure"))));
                     });
    QObject::connect(
        socket, &QWebSocket::disconnected, this, [this, socket, generation, ready]() mutable {
            onSocketEnd(socket, generation);
            ready.setError(
                std::make_exception_ptr(NetworkError(QStringLiteral("WebSocket closed"))));
        });
    QObject::connect(socket, &QWebSocket::connected, this, [ready]() mutable { ready.setValue(); });

    QPointer<WebSocketService> self(this);
    co_await toolkit::withTimeout(ready.future(), m_deps.connectTimeout,
                                  QStringLiteral("The WebSocket did not open in time"));
    // The socket may have opened and then been given up before this coroutine resumed; that must
    // not count as connected.
    if (self && m_channel != socket) {
        throw TranscriptionStartFailure(Stage::connection, QStringLiteral("CONNECTION_CLOSED"));
    }
}

void WebSocketService::onFrame(QWebSocket* socket, quint64 generation, RealtimeMessage message) {
    if (generation != m_generation || socket != m_channel || m_streamsClosed) {
        return;
    }
    // The reason is stored but the socket stays open; if the server closes it next, onSocketEnd
    // keeps this reason.
    if (message.isTerminalError()) {
        m_lastFailure = TranscriptionStartFailure::fromBackend(*message.data());
    }
    Q_EMIT messageReceived(message);
}

// Sets the failure and cleans up with status error. The cleanup detaches the socket, so the
// disconnected signal that may follow does not publish a second status.
void WebSocketService::onSocketError(QWebSocket* socket, quint64 generation) {
    if (generation != m_generation || socket != m_channel) {
        return;
    }
    m_lastFailure = TranscriptionStartFailure::fromError(
        std::make_exception_ptr(NetworkError(QStringLiteral("WebSocket failure"))),
        Stage::connection);
    cleanupConnection(WebSocketStatus::error);
}

void WebSocketService::onSocketEnd(QWebSocket* socket, quint64 generation) {
    if (generation != m_generation || socket != m_channel) {
        return;
    }
    // A plain close is the reason only if nothing more specific, such as a terminal error frame,
    // came before it.
    if (!m_lastFailure) {
        m_lastFailure.emplace(Stage::connection, QStringLiteral("CONNECTION_CLOSED"));
    }
    cleanupConnection(WebSocketStatus::disconnected);
}

// Requires m_lease to be set. The failure callback acts only while both the generation and the
// lease are those it was started with, so a late failure cannot end a newer connection.
void WebSocketService::startHeartbeat() {
    const quint64 generation = m_generation;
    const RealtimeLeaseHandle remembered = *m_lease;
    m_heartbeat = new RealtimeLeaseHeartbeat(
        m_deps.accounts, remembered,
        [this, generation, remembered](std::exception_ptr) {
            if (generation == m_generation && m_lease == remembered) {
                cleanupConnection(WebSocketStatus::error);
            }
        },
        m_deps.heartbeatInterval, m_deps.heartbeatTimeout, this);
}

// Ends whatever is open and publishes the given status. With nothing open it still raises the
// generation and publishes.
void WebSocketService::cleanupConnection(WebSocketStatus status) {
    // Comes first, so that whatever the steps below set off already sees the old attempt as
    // outdated.
    ++m_generation;
    m_taskReady = false;
    // Read before the heartbeat is cleared, as its handle is no longer reachable afterwards.
    std::optional<RealtimeLeaseHandle> lease = heldLease();
    if (m_heartbeat) {
        // It may be the heartbeat's own failure that led here.
        m_heartbeat->stop();
        m_heartbeat->deleteLater();
        m_heartbeat = nullptr;
    }
    if (lease) {
        m_lease.reset();
        chainClose(toolkit::SharedFuture<void>::fromTask(
            releaseRealtimeLease(m_deps.accounts, *lease, m_deps.releaseTimeout)));
    }
    // Wakes an openChannel that is still waiting, so it need not run into its timeout.
    if (m_readiness) {
        m_readiness->setError(
            std::make_exception_ptr(NetworkError(QStringLiteral("WebSocket closed"))));
        m_readiness.reset();
    }
    if (QWebSocket* socket = m_channel) {
        qCInfo(lcWebSocketService, "Cleaning up WebSocket connection with status: %s",
               qPrintable(toString(status)));
        // Cleared and detached before closing, otherwise the close would come back through
        // onSocketEnd and start another cleanup.
        m_channel = nullptr;
        QObject::disconnect(socket, nullptr, this, nullptr);
        chainClose(toolkit::SharedFuture<void>::fromTask(
            closeRealtimeSocket(QPointer<QWebSocket>(socket), m_deps.releaseTimeout)));
    }
    // Published last, so that a listener finds no old channel, lease or heartbeat and may connect
    // again at once.
    publish(status);
}

void WebSocketService::publish(WebSocketStatus status) {
    if (m_streamsClosed) {
        return;
    }
    m_status = status;
    Q_EMIT statusChanged(status);
}

// The new chain completes when the old chain and this step are both done, so awaiting the latest
// one covers all earlier teardowns.
void WebSocketService::chainClose(toolkit::SharedFuture<void> step) {
    m_closeChain =
        toolkit::SharedFuture<void>::fromTask(joinRealtimeSteps(m_closeChain, std::move(step)));
}

void WebSocketService::disconnect() {
    cleanupConnection(WebSocketStatus::disconnected);
}

QCoro::Task<void> WebSocketService::disconnectAndWait() {
    disconnect();
    // The local copy fixes what is waited for: teardowns started later replace the member but do
    // not prolong this wait.
    const auto chain = m_closeChain;
    co_await chain;
}

void WebSocketService::withdrawRealtimeConsent() {
    m_taskReady = false;
    disconnect();
}

// The order matters: m_disposed refuses new connects, the cleanup still publishes the last
// disconnected status, and only then are further signals silenced.
void WebSocketService::dispose() {
    m_disposed = true;
    cleanupConnection(WebSocketStatus::disconnected);
    m_streamsClosed = true;
}
