#pragma once

#include "toolkit/channels/BinaryMessenger.h"

#include <QHash>
#include <QObject>
#include <QThread>

#include <array>
#include <memory>
#include <unordered_map>

namespace toolkit::detail {

// The shared core of InProcessMessengerPair: two sides, each with its channel handlers and
// the reply callbacks of the calls it sent. Every delivery (message or reply) is posted to
// one queue on the main thread's event loop, so each direction is one FIFO and nothing runs
// inside send().
class InProcessLink : public std::enable_shared_from_this<InProcessLink> {
public:
    static constexpr int kSides = 2;

    InProcessLink();
    ~InProcessLink();
    InProcessLink(const InProcessLink&) = delete;
    InProcessLink& operator=(const InProcessLink&) = delete;

    void send(int from, const QString& channel, const QByteArray& message,
              BinaryMessenger::BinaryReply reply);
    void setMessageHandler(int side, const QString& channel,
                           BinaryMessenger::BinaryMessageHandler handler);

    // Drops queued deliveries and handlers; every call still waiting for its reply fails
    // with CHANNEL_CLOSED (posted, so no caller code runs inside close()).
    void close();

    // Routes the reply of call `id` back to side `to`.
    void answer(int to, quint64 id, std::optional<QByteArray> reply);

private:
    void post(std::function<void(InProcessLink&)> work);
    void deliver(int to, quint64 id, const QString& channel, const QByteArray& message,
                 bool wantsReply);
    void complete(int to, quint64 id, const std::optional<QByteArray>& reply);

    QObject* m_queue;
    QThread* m_thread;
    std::array<QHash<QString, BinaryMessenger::BinaryMessageHandler>, kSides> m_handlers;
    std::array<std::unordered_map<quint64, BinaryMessenger::BinaryReply>, kSides> m_pending;
    quint64 m_nextId = 1;
    bool m_closed = false;
    int m_running = 0; // deliveries on the stack
};

} // namespace toolkit::detail
