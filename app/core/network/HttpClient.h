#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;

// A request failed below HTTP: no connection, reset, TLS failure. (A time-out is a
// toolkit::TimeoutError; any HTTP status, 4xx and 5xx included, is a response.)
class NetworkError : public std::runtime_error {
public:
    enum class Layer {
        socket, // no connection: host not found or unreachable, refused, reset
        other,  // the connection was made but failed above it (TLS, redirects, protocol)
    };

    explicit NetworkError(const QString& message, Layer layer = Layer::socket)
        : std::runtime_error(message.toStdString())
        , m_layer(layer) {}

    Layer layer() const { return m_layer; }

private:
    Layer m_layer;
};

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    HttpHeaders headers; // sent as given, names included
    std::optional<QByteArray> body;
    // Bound of the whole exchange; the client's default when none is given.
    std::optional<std::chrono::milliseconds> timeout;
};

struct HttpResponse {
    int statusCode = 0;
    QByteArray body;
    HttpHeaders headers;

    QByteArray header(const QByteArray& name) const;
};

// Sends HTTP requests with a bound on every exchange: nothing waits for ever.
class HttpClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kDefaultTimeout{60};

    explicit HttpClient(QObject* parent = nullptr,
                        std::chrono::milliseconds defaultTimeout = kDefaultTimeout);
    ~HttpClient() override;

    // Throws toolkit::TimeoutError when the bound passes and NetworkError below HTTP.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // Ends every request of this client still under way; each fails with a NetworkError.
    void abort();

Q_SIGNALS:
    void aborting();

private:
    // Shared with the requests under way, so that a reply never goes away while it is awaited
    // (a request that outlives this client still ends at its bound).
    using Manager = std::shared_ptr<QNetworkAccessManager>;
    Manager managerFor(const QUrl& url);
    static Manager newManager();

    std::chrono::milliseconds m_defaultTimeout;
    Manager m_manager;
    Manager m_loopbackManager;
};
