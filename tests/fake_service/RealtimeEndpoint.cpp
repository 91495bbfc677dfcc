/*
 * Plays the server end of the realtime socket. The listener hands an HTTP upgrade to `onUpgrade`,
 * which refuses it, stalls it or passes it to m_server; `onConnection` then gives the socket an
 * index by which the other methods find it. Text commands start and stop a task, whose audio goes
 * to a LiveRecognition when a recogniser factory is set. Its results come back as signals, are
 * numbered by LiveCaptionSegments and sent as "stt" messages. A lease takeover reaches the old
 * holder's sockets through a callback set in the constructor.
 */
#include "tests/fake_service/RealtimeEndpoint.h"

#include "tests/fake_service/ServiceListener.h"

#include <QLoggingCategory>
#include <QTcpSocket>

// Off unless asked for (QT_LOGGING_RULES): each caption revision sent, with its text, for
// benchmarks that match what was said to what the program shows.
Q_LOGGING_CATEGORY(lcRealtimeCaptionsSent, "orvanta.service.captions", QtInfoMsg)

namespace fakeservice {

namespace {

// Names match in any letter case, and the first of several equal headers wins.
QByteArray realtimeHeader(const Headers& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// Tells a missing header from one sent with an empty value; `realtimeHeader` returns an empty
// array for both.
bool realtimeHasHeader(const Headers& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QByteArray realtimeEnvelope(const QString& type, const nlohmann::json& data) {
    return QByteArray::fromStdString(
        nlohmann::json{{"type", type.toStdString()}, {"data", data}}.dump());
}

// qCDebug skips the whole statement while the category is off, so the text is not even formatted
// then.
void logCaptionSent(const nlohmann::json& data) {
    qCDebug(lcRealtimeCaptionsSent).noquote()
        << QStringLiteral("sent %1 revision %2 %3: %4")
               .arg(QString::fromStdString(data.value("segment_id", std::string())))
               .arg(data.value("revision", 0))
               .arg(QString::fromStdString(data.value("status", std::string())),
                    QString::fromStdString(data.value("text", std::string())));
}

nlohmann::json realtimeError(const char* code, const char* origin, bool terminal) {
    return {{"code", code}, {"origin", origin}, {"terminal", terminal}};
}

// Lets through just the two known sources. A missing, misspelt or non-string value becomes
// "unknown" and does not fail the start.
QString realtimeAudioSource(const nlohmann::json& config) {
    const auto it = config.find("audio_source");
    if (it != config.end() && it->is_string() && (*it == "system" || *it == "microphone")) {
        return QString::fromStdString(it->get<std::string>());
    }
    return QStringLiteral("unknown");
}

} // namespace

QByteArray RealtimeEndpoint::Connection::header(const QByteArray& name) const {
    return realtimeHeader(headers, name);
}

bool RealtimeEndpoint::Connection::hasHeader(const QByteArray& name) const {
    return realtimeHasHeader(headers, name);
}

RealtimeEndpoint::RealtimeEndpoint(FakeService& service, AuthEndpoints& auth, LeaseEndpoints& lease)
    : m_auth(auth)
    , m_lease(lease)
    , m_server(QStringLiteral("fake realtime"), QWebSocketServer::NonSecureMode) {
    service.listener().setUpgradeHandler(
        [this](QTcpSocket* socket, const QString& path, const Headers& headers) {
            onUpgrade(socket, path, headers);
        });
    connect(&m_server, &QWebSocketServer::newConnection, this, &RealtimeEndpoint::onConnection);
    // This takes the single callback slot of LeaseEndpoints, so a callback set there earlier is
    // replaced.
    m_lease.onLeaseReplaced = [this](const QString& userId, const QString& replaced) {
        onLeaseReplaced(userId, replaced);
    };
}

RealtimeEndpoint::~RealtimeEndpoint() {
    // Cleared first, because the callback holds `this` and LeaseEndpoints may be used after this
    // object is gone.
    m_lease.onLeaseReplaced = nullptr;
    for (const auto& connection : m_connections) {
        // Resetting cancels the queued audio and asks the thread to quit. Doing this for all
        // connections before waiting lets their threads wind down side by side.
        connection->recognition.reset();
    }
    // The recognition threads are children of this object, so they must have ended before
    // QObject's destructor deletes them.
    LiveRecognition::waitForThreads(*this);
    for (const auto& socket : m_stalled) {
        if (socket) {
            socket->abort();
        }
    }
    // Done while m_connections still exists: aborting can emit `disconnected`, and its handler
    // looks the connection up there.
    for (const auto& connection : m_connections) {
        if (connection->socket) {
            connection->socket->abort();
            delete connection->socket;
        }
    }
}

// Returns the HTTP status to refuse with, or nothing to accept. The access token is checked first
// (401), then the lease (409). `userId` is filled in as soon as the token is known, even when the
// lease check then fails.
std::optional<int> RealtimeEndpoint::refusal(const Headers& headers, QString& userId) const {
    const QByteArray authorization = realtimeHeader(headers, "authorization");
    const auto user = authorization.startsWith("Bearer ")
                          ? m_auth.userOfAccessToken(authorization.mid(7))
                          : std::nullopt;
    if (!user) {
        return 401;
    }
    userId = *user;
    // With leases switched off, a valid access token is enough.
    if (!m_lease.leasesEnabled) {
        return std::nullopt;
    }
    const auto held = m_lease.leaseOf(*user);
    bool tokenOk = false;
    const qint64 token = realtimeHeader(headers, "x-orvanta-fencing-token").toLongLong(&tokenOk);
    // Session and token must both match the live lease. If the lease has token 7, a header of "7"
    // passes, while "6", "abc" or no header gives 409; so does an expired lease, which `leaseOf`
    // does not return.
    if (!held || !tokenOk ||
        realtimeHeader(headers, "x-orvanta-lease-session") != held->sessionId.toUtf8() ||
        token != held->fencingToken) {
        return 409;
    }
    return std::nullopt;
}

void RealtimeEndpoint::onUpgrade(QTcpSocket* socket, const QString& path, const Headers& headers) {
    // Counts every attempt, including those refused or stalled.
    ++m_upgradeRequests;
    QString userId;
    std::optional<int> status;
    // The path is checked before the configured behaviour, so a wrong path gets 404 even when
    // upgrades are set to stall.
    if (path != kPath) {
        status = 404;
    } else if (upgrade == Upgrade::refuse) {
        status = refuseStatus;
    } else if (upgrade == Upgrade::stall) {
        // The client gets no answer at all. The socket is kept so that the destructor can abort
        // it.
        m_stalled.append(QPointer<QTcpSocket>(socket));
        return;
    } else {
        status = refusal(headers, userId);
    }
    if (status) {
        socket->readAll();
        socket->write("HTTP/1.1 " + QByteArray::number(*status) +
                      " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // QWebSocketServer knows nothing of the user id, so it is queued here, before the handover,
    // and `onConnection` takes it from the front. The pairing relies on connections coming out in
    // the order they were accepted.
    m_accepted.append({headers, userId});
    m_server.handleConnection(socket);
    // The server reads the handshake on this signal. Without it both ends would wait: the client
    // has sent its whole request and sends no more until it is answered.
    Q_EMIT socket->readyRead(); // the head is already buffered
}

void RealtimeEndpoint::onConnection() {
    while (QWebSocket* socket = m_server.nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        if (!m_accepted.isEmpty()) {
            std::tie(connection->headers, connection->userId) = m_accepted.takeFirst();
        }
        // The index is the connection's identity in the handlers below. Entries are appended and a
        // closed connection keeps its place, so a captured index goes on meaning the same
        // connection.
        const int index = static_cast<int>(m_connections.size());
        m_connections.push_back(std::move(connection));
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, index](const QString& text) { onText(index, text.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, index](const QByteArray& bytes) { onAudio(index, bytes); });
        // A client gone mid-task frees its recogniser; a long-running stand-in that keeps no
        // record frees its socket too.
        connect(socket, &QWebSocket::disconnected, this, [this, index] {
            Connection& c = *m_connections.at(index);
            c.recognition.reset();
            c.segments.reset();
            if (!recording && c.socket) {
                c.socket->deleteLater();
            }
        });
        Q_EMIT connectionOpened(index);
    }
}

// Handles one command, and answers an unknown or malformed one with an error while leaving the
// connection and its task as they were.
void RealtimeEndpoint::onText(int index, const QByteArray& text) {
    Connection& c = *m_connections.at(index);
    // With exceptions turned off, text that is not JSON gives a discarded value. That is no
    // object, so it ends up as INVALID_REQUEST below.
    const auto command =
        nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (recording) {
        c.commands.append(command);
    }
    const std::string action =
        command.is_object() && command.contains("action") && command["action"].is_string()
            ? command["action"].get<std::string>()
            : std::string();
    if (action == "start") {
        const auto config = command.find("config");
        if (config == command.end() || !config->is_object()) {
            sendMessage(index, QStringLiteral("error"),
                        realtimeError("INVALID_REALTIME_CONFIG", "client", false));
        } else if (answerStart) {
            startTask(index, *config);
        }
    } else if (action == "stop") {
        if (answerStop) {
            stopTask(index);
        }
    } else {
        sendMessage(index, QStringLiteral("error"),
                    realtimeError("INVALID_REQUEST", "client", false));
    }
    // Emitted last, so a listener sees the task state after the command, with the replies already
    // handed to the socket. Refused commands are reported too.
    Q_EMIT commandReceived(index, command);
}

void RealtimeEndpoint::onAudio(int index, const QByteArray& bytes) {
    Connection& c = *m_connections.at(index);
    if (recording) {
        c.audio.append(bytes);
    }
    // Audio counts as outside a task before the first start and again from the moment a stop is
    // handled, even while the recogniser is still working through earlier audio.
    if (!c.taskId) {
        ++c.audioOutsideTask;
    } else if (c.recognition) {
        c.recognition->feed(bytes);
    }
}

// Starts a task, or replaces the current one without sending a stopped status for it. Task ids
// count up across all connections, so two sockets never share one.
void RealtimeEndpoint::startTask(int index, const nlohmann::json& config) {
    Connection& c = *m_connections.at(index);
    c.taskId = QStringLiteral("task-%1").arg(++m_taskCounter);
    ++c.tasksStarted;
    // `startedData` replaces the whole status, so the task id is sent only if that data includes
    // it.
    nlohmann::json data = startedData.value_or(nlohmann::json{{"state", "started"},
                                                              {"ready", true},
                                                              {"protocol_version", 2},
                                                              {"taskId", c.taskId->toStdString()}});
    sendMessage(index, QStringLiteral("status"), data);
    // These go out without an envelope. A string is sent exactly as written, which allows text
    // that is not JSON; other values are serialised.
    for (const auto& message : captionsPerTask) {
        sendText(index, message.is_string() ? QByteArray::fromStdString(message.get<std::string>())
                                            : QByteArray::fromStdString(message.dump()));
    }
    if (recognizerFactory) {
        beginRecognition(index, config);
    }
}

void RealtimeEndpoint::stopTask(int index) {
    Connection& c = *m_connections.at(index);
    // Cleared at once, so later audio is not fed to a recogniser that has been told to finish.
    c.taskId.reset();
    if (c.recognition) {
        c.recognition->finish(); // answered once the audio sent before the stop is recognised
    } else {
        // Without a recogniser there is nothing to wait for, so even a stop with no task running
        // is answered here.
        sendMessage(index, QStringLiteral("status"), stoppedData);
    }
}

void RealtimeEndpoint::beginRecognition(int index, const nlohmann::json& config) {
    Connection& c = *m_connections.at(index);
    // The old recognition goes before its segments are replaced, so none of its results can appear
    // under the new task's id.
    c.recognition.reset();
    c.segments.emplace(*c.taskId, realtimeAudioSource(config));
    c.recognition = std::make_unique<LiveRecognition>(recognizerFactory, *this);
    LiveRecognition* recognition = c.recognition.get();
    // The recognition's signals end with it, so each names the task it was made for.
    connect(recognition, &LiveRecognition::revised, this, [this, index](const QString& text) {
        if (const auto data = m_connections.at(index)->segments->revise(text)) {
            logCaptionSent(*data);
            sendMessage(index, QStringLiteral("stt"), *data);
        }
    });
    connect(recognition, &LiveRecognition::settled, this, [this, index](const QString& text) {
        if (const auto data = m_connections.at(index)->segments->settle(text)) {
            logCaptionSent(*data);
            sendMessage(index, QStringLiteral("stt"), *data);
        }
    });
    connect(recognition, &LiveRecognition::failed, this, [this, index](const QString& reason) {
        qWarning("fake realtime: the recogniser failed: %s", qPrintable(reason));
        sendMessage(index, QStringLiteral("error"),
                    realtimeError("RECOGNIZER_FAILED", "internal", true));
    });
    // Passes the pointer along so that `endRecognition` can tell which recognition has ended.
    connect(recognition, &LiveRecognition::finished, this,
            [this, index, recognition] { endRecognition(index, recognition); });
}

void RealtimeEndpoint::endRecognition(int index, LiveRecognition* recognition) {
    Connection& c = *m_connections.at(index);
    // Only the recognition the connection now holds may end it; otherwise an earlier one would
    // clear the segments of its successor.
    if (c.recognition.get() != recognition) {
        return;
    }
    c.recognition.release()->deleteLater(); // this runs inside its signal
    c.segments.reset();
    sendMessage(index, QStringLiteral("status"), stoppedData);
}

// Tells the sockets that were opened under the replaced session, going by the header of their
// handshake. They stay open: the client learns of the takeover and nothing here closes the
// connection.
void RealtimeEndpoint::onLeaseReplaced(const QString& userId, const QString& replacedSessionId) {
    for (int i = 0; i < connectionCount(); ++i) {
        const Connection& c = *m_connections.at(i);
        if (c.userId == userId &&
            c.header("x-orvanta-lease-session") == replacedSessionId.toUtf8()) {
            sendMessage(i, QStringLiteral("security_event"),
                        {{"event", "realtime_lease_replaced"}});
        }
    }
}

bool RealtimeEndpoint::isOpen(int index) const {
    const auto& socket = m_connections.at(index)->socket;
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

// Text for a connection that is not open is dropped, so the senders above need no check of their
// own.
void RealtimeEndpoint::sendText(int index, const QByteArray& text) {
    if (isOpen(index)) {
        m_connections.at(index)->socket->sendTextMessage(QString::fromUtf8(text));
    }
}

void RealtimeEndpoint::sendMessage(int index, const QString& type, const nlohmann::json& data) {
    sendText(index, realtimeEnvelope(type, data));
}

void RealtimeEndpoint::sendBinary(int index, const QByteArray& bytes) {
    if (isOpen(index)) {
        m_connections.at(index)->socket->sendBinaryMessage(bytes);
    }
}

// Ends the connection with a WebSocket close frame, as an orderly server would.
void RealtimeEndpoint::close(int index) {
    if (isOpen(index)) {
        m_connections.at(index)->socket->close();
    }
}

// Cuts the connection with no closing handshake, as a lost network would, and acts in whatever
// state the socket is in.
void RealtimeEndpoint::drop(int index) {
    if (const auto& socket = m_connections.at(index)->socket) {
        socket->abort();
    }
}

} // namespace fakeservice
