/*
 * Runs one WebSocket session for a test: the opening request carries the token and lease headers,
 * and each text message received is parsed and appended to a single list. The wait methods poll
 * that list from its start and remove nothing, so a message that arrived before the call matches
 * too, and repeating a wait finds the same one again.
 */
#include "tests/tools/local_service/RealtimeTestClient.h"

#include "tests/support/CoroTest.h"

#include <QNetworkRequest>

bool RealtimeTestClient::open(const QUrl& origin, const QByteArray& accessToken,
                              const std::optional<Lease>& lease) {
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
        // With exceptions turned off, text that is not JSON is kept as a discarded value. That is
        // no object, so messagesOfType and waitForStatus pass over it.
        m_messages.append(nlohmann::json::parse(text.toStdString(), nullptr, false));
    });
    QUrl url = origin;
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/ws/v1/realtime"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + accessToken);
    if (lease) {
        request.setRawHeader("X-Orvanta-Lease-Session", lease->sessionId);
        request.setRawHeader("X-Orvanta-Fencing-Token", QByteArray::number(lease->fencingToken));
    }
    m_socket.open(request);
    // Opening only begins the handshake, so the socket's state is polled until it is connected.
    return testsupport::waitUntil([this] { return connected(); });
}

void RealtimeTestClient::send(const nlohmann::json& command) {
    sendRaw(QString::fromStdString(command.dump()));
}

void RealtimeTestClient::sendRaw(const QString& text) {
    m_socket.sendTextMessage(text);
}

void RealtimeTestClient::sendAudio(const QByteArray& pcm) {
    // 16000 bytes go out as 6400, 6400 and 3200, since mid() stops at the end; empty audio sends
    // nothing.
    for (qsizetype at = 0; at < pcm.size(); at += kFrameBytes) {
        m_socket.sendBinaryMessage(pcm.mid(at, kFrameBytes));
    }
}

QList<nlohmann::json> RealtimeTestClient::messagesOfType(const std::string& type) const {
    QList<nlohmann::json> matching;
    for (const auto& message : m_messages) {
        if (message.is_object() && message.value("type", std::string()) == type) {
            matching.append(message);
        }
    }
    return matching;
}

std::optional<nlohmann::json>
RealtimeTestClient::waitFor(const std::function<bool(const nlohmann::json&)>& match,
                            std::chrono::milliseconds bound) {
    std::optional<nlohmann::json> found;
    testsupport::waitUntil(
        [&] {
            for (const auto& message : m_messages) {
                if (match(message)) {
                    // Copied out of the list; a wait that runs out leaves this empty.
                    found = message;
                    return true;
                }
            }
            return false;
        },
        bound);
    return found;
}

std::optional<nlohmann::json> RealtimeTestClient::waitForStatus(const std::string& state,
                                                                std::chrono::milliseconds bound) {
    return waitFor(
        [&](const nlohmann::json& m) {
            // The order matters: at("data") throws when the key is missing, and value() throws on
            // anything but an object.
            return m.is_object() && m.value("type", std::string()) == "status" &&
                   m.contains("data") && m.at("data").is_object() &&
                   m.at("data").value("state", std::string()) == state;
        },
        bound);
}
