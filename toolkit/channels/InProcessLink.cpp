#include "toolkit/channels/InProcessLink.h"

#include "toolkit/channels/ChannelErrorCodes.h"
#include "toolkit/channels/StandardMethodCodec.h"
#include "toolkit/logging/ToolkitLogging.h"

#include <QCoreApplication>
#include <QThread>

namespace toolkit::detail {

namespace {

// Answers once; when the handler lets go of the last copy without answering, the sender
// learns so instead of waiting for ever.
class ReplyState {
public:
    ReplyState(std::weak_ptr<InProcessLink> link, int to, quint64 id)
        : m_link(std::move(link))
        , m_to(to)
        , m_id(id) {}
    ReplyState(const ReplyState&) = delete;
    ReplyState& operator=(const ReplyState&) = delete;

    ~ReplyState() {
        if (m_answered) {
            return;
        }
        try {
            answer(StandardMethodCodec::encodeErrorEnvelope(
                channel_error_codes::kReplyDropped,
                QStringLiteral("The handler went away without replying")));
        } catch (...) {
            // Nothing can be done for the sender here.
        }
    }

    void answer(std::optional<QByteArray> reply) {
        if (m_answered) {
            qCWarning(lcToolkitChannels) << "A handler replied twice; the second reply is ignored";
            return;
        }
        m_answered = true;
        if (auto link = m_link.lock()) {
            link->answer(m_to, m_id, std::move(reply));
        }
    }

private:
    std::weak_ptr<InProcessLink> m_link;
    int m_to;
    quint64 m_id;
    bool m_answered = false;
};

// Fails a call whose reply can no longer come. Posted, so that no caller code runs inside
// send() or inside the pair's destructor.
void failClosed(BinaryMessenger::BinaryReply reply) {
    if (!reply) {
        return;
    }
    auto run = [reply = std::move(reply)] {
        reply(StandardMethodCodec::encodeErrorEnvelope(
            channel_error_codes::kChannelClosed,
            QStringLiteral("The messenger was closed before the reply")));
    };
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(run), Qt::QueuedConnection);
    } else {
        run();
    }
}

} // namespace

InProcessLink::InProcessLink()
    : m_queue(new QObject)
    , m_thread(QThread::currentThread()) {}

InProcessLink::~InProcessLink() {
    close();
}

void InProcessLink::send(int from, const QString& channel, const QByteArray& message,
                         BinaryMessenger::BinaryReply reply) {
    // Nothing here is locked: audio threads must hop to the main thread before sending.
    Q_ASSERT_X(QThread::currentThread() == m_thread, "InProcessLink::send",
               "messengers are used on the thread that created them");
    if (m_closed) {
        failClosed(std::move(reply));
        return;
    }
    const quint64 id = m_nextId++;
    const bool wantsReply = bool(reply);
    if (wantsReply) {
        m_pending[from].emplace(id, std::move(reply));
    }
    const int to = 1 - from;
    post([to, id, channel, message, wantsReply](InProcessLink& link) {
        link.deliver(to, id, channel, message, wantsReply);
    });
}

void InProcessLink::setMessageHandler(int side, const QString& channel,
                                      BinaryMessenger::BinaryMessageHandler handler) {
    Q_ASSERT_X(QThread::currentThread() == m_thread, "InProcessLink::setMessageHandler",
               "messengers are used on the thread that created them");
    if (m_closed) {
        return;
    }
    if (handler) {
        m_handlers[side].insert(channel, std::move(handler));
    } else {
        m_handlers[side].remove(channel);
    }
}

void InProcessLink::close() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    // While a delivery runs, the queue is the object whose event is being handled (a handler
    // destroying the pair): let the event loop delete it. Queued work sees m_closed.
    if (m_running > 0 && QCoreApplication::instance()) {
        m_queue->deleteLater();
    } else {
        delete m_queue;
    }
    m_queue = nullptr;
    const auto handlers = std::exchange(m_handlers, {});
    for (auto& pending : m_pending) {
        for (auto& entry : std::exchange(pending, {})) {
            failClosed(std::move(entry.second));
        }
    }
}

void InProcessLink::answer(int to, quint64 id, std::optional<QByteArray> reply) {
    if (m_closed) {
        return;
    }
    post([to, id, reply = std::move(reply)](InProcessLink& link) { link.complete(to, id, reply); });
}

void InProcessLink::post(std::function<void(InProcessLink&)> work) {
    std::weak_ptr<InProcessLink> weak = weak_from_this();
    QMetaObject::invokeMethod(
        m_queue,
        [weak, work = std::move(work)] {
            // Holding the link keeps it whole while a handler tears the pair down.
            if (auto link = weak.lock(); link && !link->m_closed) {
                ++link->m_running;
                work(*link);
                --link->m_running;
            }
        },
        Qt::QueuedConnection);
}

void InProcessLink::deliver(int to, quint64 id, const QString& channel, const QByteArray& message,
                            bool wantsReply) {
    BinaryMessenger::BinaryReply reply;
    if (wantsReply) {
        auto state = std::make_shared<ReplyState>(weak_from_this(), 1 - to, id);
        reply = [state](std::optional<QByteArray> bytes) { state->answer(std::move(bytes)); };
    } else {
        reply = [](std::optional<QByteArray>) {};
    }
    // A copy: the handler may replace or remove itself while it runs.
    const BinaryMessenger::BinaryMessageHandler handler = m_handlers[to].value(channel);
    if (!handler) {
        reply(std::nullopt);
        return;
    }
    try {
        handler(message, std::move(reply));
    } catch (const std::exception& error) {
        qCWarning(lcToolkitChannels) << "Handler of channel" << channel << "threw:" << error.what();
    } catch (...) {
        qCWarning(lcToolkitChannels) << "Handler of channel" << channel << "threw";
    }
}

void InProcessLink::complete(int to, quint64 id, const std::optional<QByteArray>& reply) {
    auto it = m_pending[to].find(id);
    if (it == m_pending[to].end()) {
        return;
    }
    BinaryMessenger::BinaryReply callback = std::move(it->second);
    m_pending[to].erase(it);
    try {
        callback(reply);
    } catch (const std::exception& error) {
        qCWarning(lcToolkitChannels) << "A reply callback threw:" << error.what();
    } catch (...) {
        qCWarning(lcToolkitChannels) << "A reply callback threw";
    }
}

} // namespace toolkit::detail
