#pragma once

#include "app/core/realtime/RealtimeMessage.h"
#include "app/core/realtime/RealtimeStopResult.h"
#include "app/core/realtime/TranscriptionStartFailure.h"
#include "app/models/account/RealtimeLeaseHandle.h"
#include "app/services/WebSocketStatus.h"
#include "toolkit/async/SharedFuture.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AccountService;

class RealtimeLeaseHeartbeat;

// Opens a WebSocket client connection to `url` with these upgrade headers; the socket is
// parentless and the service owns it from then on.
using WebSocketChannelFactory = std::function<QWebSocket*(
    const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& headers)>;

struct WebSocketServiceDependencies {
    std::shared_ptr<AccountService> accounts;
    // The access token, or none when nobody is signed in.
    std::function<QCoro::Task<std::optional<QString>>()> accessToken;
    // The installation's device id (a successful read is kept for the run).
    std::function<QCoro::Task<QString>()> deviceId;
    // The signed-in user's id, or none.
    std::function<std::optional<QString>()> userId;
    QUrl endpoint;                       // wss://<service host>:443/ws/v1/realtime
    WebSocketChannelFactory openChannel; // default: a QWebSocket with a 1 MiB message cap

    std::chrono::milliseconds connectTimeout{15'000}; // each connection step, and the start
    std::chrono::milliseconds stopTimeout{5'000};     // the stopped reply
    std::chrono::milliseconds releaseTimeout{5'000};  // lease release and socket close, each
    std::chrono::milliseconds heartbeatInterval{20'000};
    // Each renewal is bounded by the interval: the lease stays valid three intervals, so a
    // renewal answered late but within its period is no reason to end the session.
    std::chrono::milliseconds heartbeatTimeout{20'000};
};

// The client end of the realtime captioning service, one for the run; everything runs on the
// UI thread.
//
// Contract, in calling order:
//  - connect(): token, device identity, realtime lease, then the socket with the bearer and
//    lease headers. Never throws; on `failed`/`leaseConflict` lastFailure() says why (none when
//    a newer attempt or a disconnect took over).
//  - startTask(config): sends {"action":"start","config":config + recovery keys} and waits
//    for a ready "started" reply; throws TranscriptionStartFailure (or another error that
//    TranscriptionStartFailure::fromError classifies).
//  - send(pcm): exactly one binary frame, as given; the caller cuts the audio (s16le mono
//    16 kHz: whole 6400-byte chunks, the remainder as a last shorter frame on stop). Dropped
//    silently unless a start is confirmed and the socket is connected, so a capture client may
//    call it at any time; it never blocks and never throws.
//  - stopTask(): {"action":"stop"} and the stopped reply; never throws. A clean stop keeps the
//    socket and the lease for the next task.
//  - disconnect()/disconnectAndWait()/withdrawRealtimeConsent()/dispose(): close the socket and
//    release the lease (best effort, 5 s each).
// Server messages arrive on messageReceived and status changes on statusChanged, both emitted
// synchronously (connect directly: listeners run in subscription order).
class WebSocketService : public QObject {
    Q_OBJECT
public:
    explicit WebSocketService(WebSocketServiceDependencies deps, QObject* parent = nullptr);
    ~WebSocketService() override;

    QCoro::Task<WebSocketConnectResult> connect(bool confirmedTakeover = false);
    QCoro::Task<nlohmann::json> startTask(nlohmann::ordered_json config);
    QCoro::Task<RealtimeStopResult> stopTask();

    // Binary audio, gated as described above.
    void send(const QByteArray& pcm);
    // Any JSON value as one text frame, while connected.
    void send(const nlohmann::ordered_json& message);

    void disconnect();
    QCoro::Task<void> disconnectAndWait();
    void withdrawRealtimeConsent();
    void dispose();

    WebSocketStatus status() const { return m_status; }
    const std::optional<TranscriptionStartFailure>& lastFailure() const { return m_lastFailure; }
    bool hasChannel() const { return m_channel != nullptr; }
    bool taskReady() const { return m_taskReady; }
    // The renewed lease while one is held (tests and diagnostics; a secret: never log it).
    std::optional<RealtimeLeaseHandle> heldLease() const;

    // SHA-256 of the device id, first 16 bytes, version 4 and variant bits, 8-4-4-4-12 hex.
    static QString stableDeviceUuid(const QString& deviceId);
    // 16 secure random bytes with the same bit rules and form.
    static QString uuidV4();

Q_SIGNALS:
    void messageReceived(const RealtimeMessage& message);
    void statusChanged(WebSocketStatus status);

private:
    QCoro::Task<WebSocketConnectResult> runConnect(quint64 generation, bool confirmedTakeover);
    QCoro::Task<void> openChannel(quint64 generation, QString token);
    QCoro::Task<nlohmann::json> commandStatus(QString action, QString expectedState,
                                              std::chrono::milliseconds timeout,
                                              std::optional<nlohmann::ordered_json> config);
    void cleanupConnection(WebSocketStatus status);
    void publish(WebSocketStatus status);
    void startHeartbeat();
    void onFrame(QWebSocket* socket, quint64 generation, RealtimeMessage message);
    void onSocketError(QWebSocket* socket, quint64 generation);
    void onSocketEnd(QWebSocket* socket, quint64 generation);
    bool owns(quint64 generation) const { return !m_disposed && m_generation == generation; }
    void chainClose(toolkit::SharedFuture<void> step);

    WebSocketServiceDependencies m_deps;
    QPointer<QWebSocket> m_channel;
    QPointer<RealtimeLeaseHeartbeat> m_heartbeat;
    std::optional<toolkit::Promise<void>> m_readiness;
    std::optional<RealtimeLeaseHandle> m_lease;
    std::optional<QString> m_deviceId;
    WebSocketStatus m_status = WebSocketStatus::disconnected;
    std::optional<TranscriptionStartFailure> m_lastFailure;
    toolkit::SharedFuture<void> m_closeChain;
    quint64 m_generation = 0;
    bool m_disposed = false;
    bool m_streamsClosed = false;
    bool m_taskReady = false;
    std::optional<QString> m_lastTaskId;
    std::optional<QString> m_recoveryUserId;
    int m_reconnectCount = 0;
};
