#pragma once

#include "tests/fake_service/LeaseEndpoints.h"
#include "tests/fake_service/LiveCaptionSegments.h"
#include "tests/fake_service/LiveRecognition.h"

#include <QObject>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <optional>
#include <vector>

namespace fakeservice {

// The realtime WebSocket at /ws/v1/realtime on the fake service's origin. The upgrade needs a
// valid bearer token and, while leases are on, lease headers naming the caller's current lease
// (else 401 or 409). One socket carries any number of tasks: "start" answers a started reply
// (then the scripted captions), "stop" a stopped reply; any other frame an "error" that is not
// terminal. Every upgrade, command and audio frame is recorded unless recording is off; tests
// script refusals, stalls, replies and any message, and drop sockets.
// With a recogniser factory each started task also gets a recogniser of its own, fed the task's
// audio off the socket's thread; its hypotheses go out as "stt" segments, "stop" is answered
// once all audio sent before it is recognised, and a socket that goes frees its recogniser.
class RealtimeEndpoint : public QObject {
    Q_OBJECT
public:
    static inline const QString kPath = QStringLiteral("/ws/v1/realtime");

    enum class Upgrade { accept, refuse, stall };

    struct Connection {
        QPointer<QWebSocket> socket;
        Headers headers;
        QString userId;
        QList<nlohmann::json> commands; // text frames as JSON (discarded when not JSON)
        QList<QByteArray> audio;        // binary frames, in order
        int audioOutsideTask = 0;       // binary frames that came with no started task
        std::optional<QString> taskId;  // the running task
        int tasksStarted = 0;
        std::unique_ptr<LiveRecognition> recognition; // the task's, with a recogniser factory
        std::optional<LiveCaptionSegments> segments;

        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    RealtimeEndpoint(FakeService& service, AuthEndpoints& auth, LeaseEndpoints& lease);
    ~RealtimeEndpoint() override;

    // Scripting.
    Upgrade upgrade = Upgrade::accept;
    int refuseStatus = 403;
    bool answerStart = true;
    bool answerStop = true;
    std::optional<nlohmann::json> startedData; // replaces the started reply's data
    nlohmann::json stoppedData = {{"state", "stopped"},
                                  {"stop_ack", true},
                                  {"outcome", "acknowledged"},
                                  {"tail_complete", true}};
    // Sent, in order, after each started reply ({"type","data"} objects or any text).
    QList<nlohmann::json> captionsPerTask;
    // Recognises each task's audio when set (the local stand-in program); scripted otherwise.
    RecognizerFactory recognizerFactory;
    // Off for a long-running stand-in: commands and audio frames are then not kept.
    bool recording = true;

    int upgradeRequests() const { return m_upgradeRequests; }
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    Connection& connection(int index) { return *m_connections.at(index); }
    Connection& latest() { return *m_connections.back(); }
    bool isOpen(int index) const;

    void sendText(int index, const QByteArray& text);
    void sendMessage(int index, const QString& type, const nlohmann::json& data);
    void sendBinary(int index, const QByteArray& bytes);
    void close(int index); // a clean close from the server
    void drop(int index);  // the connection breaks without a close

Q_SIGNALS:
    void connectionOpened(int index);
    void commandReceived(int index, const nlohmann::json& command);

private:
    void onUpgrade(QTcpSocket* socket, const QString& path, const Headers& headers);
    std::optional<int> refusal(const Headers& headers, QString& userId) const;
    void onConnection();
    void onText(int index, const QByteArray& text);
    void onAudio(int index, const QByteArray& bytes);
    void startTask(int index, const nlohmann::json& config);
    void stopTask(int index);
    void beginRecognition(int index, const nlohmann::json& config);
    void endRecognition(int index, LiveRecognition* recognition);
    void onLeaseReplaced(const QString& userId, const QString& replacedSessionId);

    AuthEndpoints& m_auth;
    LeaseEndpoints& m_lease;
    QWebSocketServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QList<QPointer<QTcpSocket>> m_stalled;
    // Accepted upgrades waiting for their socket: headers and user, in order.
    QList<std::pair<Headers, QString>> m_accepted;
    int m_upgradeRequests = 0;
    int m_taskCounter = 0;
};

} // namespace fakeservice
