#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace host {

// One GET of a feed or an archive, streamed into a sink. Every redirect hop must pass the
// trust check, the body may not grow past its cap (an archive must be exactly its announced
// size), and a stalled transfer ends after its inactivity bound.
class UpdateTransfer final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        completed,
        untrustedOrigin,
        networkFailed,
        badStatus,
        oversized,
        truncated,
        writeFailed,
        diskFull,
        cancelled,
    };
    Q_ENUM(Outcome)

    struct Request {
        QUrl url;
        std::uint64_t largest = 0;
        // True: the body must be exactly `largest` bytes.
        bool exact = false;
        std::function<bool(const QUrl&)> trusted;
        std::chrono::milliseconds inactivity{30'000};
    };
    // Takes each block as it arrives; answers 0 or the error number of a failed write.
    using Sink = std::function<int(const char*, qint64)>;

    UpdateTransfer(QNetworkAccessManager& network, Request request, Sink sink,
                   QObject* parent = nullptr);
    ~UpdateTransfer() override;

    void start();
    void cancel();
    std::uint64_t received() const { return m_received; }

Q_SIGNALS:
    void progress(std::uint64_t received, std::uint64_t expected);
    void finished(host::UpdateTransfer::Outcome outcome);

private:
    void readAvailable();
    void replyFinished();
    void end(Outcome outcome);

    QNetworkAccessManager& m_network;
    Request m_request;
    Sink m_sink;
    QPointer<QNetworkReply> m_reply;
    std::uint64_t m_received = 0;
    bool m_ended = false;
};

} // namespace host
