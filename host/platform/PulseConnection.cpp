/*
 * Keeps one libpulse context on a loop thread and carries what it reports to the main thread.
 * ensureConnected makes the context under the loop's lock and awaits a future; onContextState, on
 * the loop's thread, posts the outcome that settles it. onServerEvent folds bursts of server
 * events into single calls of the handler. The lock guards the context, while the handler belongs
 * to the main thread and needs none.
 */
#include "host/platform/PulseConnection.h"

#include <QCoreApplication>

namespace host {

NativeError pulseError(int code) {
    return NativeError(QStringLiteral("PulseAudio"), code, QString::fromUtf8(pa_strerror(code)));
}

// Queued even when called on the main thread, so `work` never runs inside a caller that still
// holds the loop's lock.
void postToMainThread(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

PulseConnection::PulseConnection(const char* threadName, bool watchesOutputs)
    : m_loop(PulseLoopThread::start(threadName))
    , m_watchesOutputs(watchesOutputs) {
    if (m_loop) {
        Lock lock(m_loop.get());
        // A reply awaited or a request not yet written is never held back behind audio.
        m_loop->setHoldCondition(
            [this] { return m_context && pa_context_is_pending(m_context) == 0; });
    }
}

PulseConnection::~PulseConnection() {
    if (!m_loop) {
        return;
    }
    {
        Lock lock(m_loop.get());
        dropContextLocked();
        // The condition captures `this`, so it goes while the loop still cannot ask it.
        m_loop->setHoldCondition({});
    }
    // Outside the lock: the loop's thread needs the mutex to leave its run, and joining it while
    // holding that would deadlock.
    m_loop.reset();
}

QCoro::Task<void> PulseConnection::ensureConnected(std::chrono::milliseconds timeout) {
    if (!m_loop) {
        throw pulseError(PA_ERR_INTERNAL);
    }
    bool ready = false;
    {
        Lock lock(m_loop.get());
        ready = m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
        // An unfinished attempt is joined, not replaced. A finished one without a ready context
        // has failed or lost its server, so a new context is made.
        if (!ready && (!m_connecting.isValid() || m_connecting.isFinished())) {
            dropContextLocked();
            pa_proplist* properties = pa_proplist_new();
            pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "orvanta");
            pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.orvanta.app");
            m_context = pa_context_new_with_proplist(m_loop->api(), "orvanta", properties);
            pa_proplist_free(properties);
            if (!m_context) {
                throw pulseError(PA_ERR_INTERNAL);
            }
            m_connectPromise = toolkit::Promise<void>();
            m_connecting = m_connectPromise.future();
            pa_context_set_state_callback(m_context, &PulseConnection::onContextState, this);
            pa_context_set_subscribe_callback(m_context, &PulseConnection::onServerEvent, this);
            // The server comes from the environment (PULSE_SERVER) or the user's runtime
            // folder; never start one.
            if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                const int error = pa_context_errno(m_context);
                dropContextLocked();
                // Settles the shared future, so the await below throws this error to each caller
                // that joined.
                m_connectPromise.setError(std::make_exception_ptr(pulseError(error)));
            }
        }
    }
    if (ready) {
        co_return;
    }
    // Awaited with the lock released; the loop's thread needs it to make progress.
    try {
        co_await toolkit::withTimeout(m_connecting, timeout);
    } catch (const toolkit::TimeoutError&) {
        throw pulseError(PA_ERR_TIMEOUT);
    }
}

void PulseConnection::setOutputsChangedHandler(std::function<void()> handler) {
    m_outputsChanged = std::move(handler);
}

void PulseConnection::onContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        // The default output changes with a server event; a sink that comes or goes may take
        // the default with it.
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                              PA_SUBSCRIPTION_MASK_SINK);
        pa_operation* subscribing = self->m_watchesOutputs
                                        ? pa_context_subscribe(context, mask, nullptr, nullptr)
                                        : nullptr;
        if (subscribing) {
            pa_operation_unref(subscribing);
        }
        // A copy, so the posted work touches neither this object, which may be gone by then, nor
        // the promise of a later attempt.
        auto promise = self->m_connectPromise;
        postToMainThread([promise]() mutable { promise.setValue(); });
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        auto promise = self->m_connectPromise;
        // Read here, as the context may be dropped before the posted work runs.
        const int error = pa_context_errno(context);
        postToMainThread([promise, error]() mutable {
            promise.setError(std::make_exception_ptr(pulseError(error)));
        });
        break;
    }
    default:
        break;
    }
}

void PulseConnection::onServerEvent(pa_context*, pa_subscription_event_type_t event, std::uint32_t,
                                    void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A sink's own changes (volume, latency) come often and never move the default.
    const bool relevant =
        facility == PA_SUBSCRIPTION_EVENT_SERVER ||
        (facility == PA_SUBSCRIPTION_EVENT_SINK && type != PA_SUBSCRIPTION_EVENT_CHANGE);
    // The flag is set only for relevant events. If a sink goes and the server event follows before
    // the main thread runs, the first posts and the second finds true and returns: one call.
    if (!relevant || self->m_outputsChangePosted.exchange(true)) {
        return;
    }
    std::weak_ptr<PulseConnection> weak = self->weak_from_this();
    postToMainThread([weak] {
        if (auto connection = weak.lock()) {
            // Cleared before the handler runs, so an event arriving during it posts another call.
            connection->m_outputsChangePosted = false;
            // A copy: the handler may replace itself.
            if (auto handler = connection->m_outputsChanged) {
                handler();
            }
        }
    });
}

void PulseConnection::dropContextLocked() {
    if (!m_context) {
        return;
    }
    // Callbacks go first: disconnecting ends the context, and onContextState would report that as
    // a failed attempt.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

} // namespace host
