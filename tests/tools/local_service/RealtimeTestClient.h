#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

// A plain WebSocket client of the realtime endpoint: opens it with a bearer token (and lease
// headers when given), sends commands and audio, and keeps every message it receives.
class RealtimeTestClient {
public:
    struct Lease {
        QByteArray sessionId;
        qint64 fencingToken = 0;
    };

    // False when the socket is not open within the bound.
    bool open(const QUrl& origin, const QByteArray& accessToken,
              const std::optional<Lease>& lease = std::nullopt);
    void send(const nlohmann::json& command);
    void sendRaw(const QString& text);
    // 200 ms frames, as the program sends them; the last one may be shorter.
    void sendAudio(const QByteArray& pcm);
    void abort() { m_socket.abort(); }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    const QList<nlohmann::json>& messages() const { return m_messages; }
    QList<nlohmann::json> messagesOfType(const std::string& type) const;
    // Waits until a message matches; answers it.
    std::optional<nlohmann::json> waitFor(const std::function<bool(const nlohmann::json&)>& match,
                                          std::chrono::milliseconds bound);
    std::optional<nlohmann::json> waitForStatus(const std::string& state,
                                                std::chrono::milliseconds bound);

    static constexpr qsizetype kFrameBytes = 6400;

private:
    QWebSocket m_socket;
    QList<nlohmann::json> m_messages;
};
