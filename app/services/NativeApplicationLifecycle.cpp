/*
 * Connects the host's quit question to the handlers that may object to it, and sends the
 * application's own quit request. A prepareToQuit call goes through handleCall to prepareToQuit,
 * which runs one bounded pass over the handlers in runPass. A generation counter retires a pass
 * that took too long, and a lifetime guard tells resumed coroutines whether the object still
 * exists. Anything but a timely yes from the whole pass refuses the quit.
 */
#include "app/services/NativeApplicationLifecycle.h"

#include "toolkit/async/SharedFuture.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/core/Errors.h"

#include <algorithm>

namespace {

const QString kRequestQuit = QStringLiteral("requestQuit");
const QString kPrepareToQuit = QStringLiteral("prepareToQuit");

QCoro::Task<void> sendRequestQuit(toolkit::BinaryMessenger& messenger) {
    toolkit::MethodChannel channel(messenger, NativeApplicationLifecycle::kChannelName);
    auto reply = channel.invokeMethod(kRequestQuit);
    co_await std::move(reply);
}

} // namespace

NativeApplicationLifecycle::NativeApplicationLifecycle(toolkit::BinaryMessenger& messenger,
                                                       QuitHandler onEmptyApplication,
                                                       std::chrono::milliseconds passBound)
    : m_channel(messenger, kChannelName)
    , m_onEmptyApplication(std::move(onEmptyApplication))
    , m_passBound(passBound) {
    // The callback holds a bare `this`, so it must be removed before the object goes away; the
    // destructor does so through dispose().
    m_channel.setMethodCallHandler(
        [this](toolkit::MethodCall call) { return handleCall(std::move(call)); });
}

// Expiring the guard tells coroutines that are still suspended not to touch members when they
// resume.
NativeApplicationLifecycle::~NativeApplicationLifecycle() {
    dispose();
    m_guard.expire();
}

QCoro::Task<void> NativeApplicationLifecycle::requestNormalQuit(toolkit::BinaryMessenger& messenger,
                                                                std::chrono::milliseconds timeout) {
    co_await toolkit::withTimeout(sendRequestQuit(messenger), timeout,
                                  QStringLiteral("The host did not answer requestQuit in time"));
}

// Order matters because handlers are asked in sequence: registering owners 1, 2 and then 1 again
// keeps the order 1, 2 with the new handler in first place.
NativeApplicationLifecycle::QuitHandler
NativeApplicationLifecycle::registerQuitHandler(int ownerId, QuitHandler handler) {
    auto found = std::find_if(m_handlers.begin(), m_handlers.end(),
                              [ownerId](const auto& entry) { return entry.first == ownerId; });
    if (found != m_handlers.end()) {
        found->second = handler;
    } else {
        m_handlers.emplace_back(ownerId, handler);
    }
    return handler;
}

NativeApplicationLifecycle::QuitHandler
NativeApplicationLifecycle::unregisterQuitHandler(int ownerId) {
    auto found = std::find_if(m_handlers.begin(), m_handlers.end(),
                              [ownerId](const auto& entry) { return entry.first == ownerId; });
    if (found == m_handlers.end()) {
        return {};
    }
    // Moved out before the erase, which destroys the entry.
    QuitHandler removed = std::move(found->second);
    m_handlers.erase(found);
    return removed;
}

bool NativeApplicationLifecycle::hasQuitHandler(int ownerId) const {
    return std::any_of(m_handlers.begin(), m_handlers.end(),
                       [ownerId](const auto& entry) { return entry.first == ownerId; });
}

void NativeApplicationLifecycle::dispose() {
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_handlers.clear();
    m_channel.setMethodCallHandler({});
}

// An unknown method is answered with false instead of an error.
QCoro::Task<QCborValue> NativeApplicationLifecycle::handleCall(toolkit::MethodCall call) {
    if (call.method != kPrepareToQuit) {
        co_return QCborValue(false);
    }
    const bool answer = co_await prepareToQuit();
    co_return QCborValue(answer);
}

QCoro::Task<bool> NativeApplicationLifecycle::prepareToQuit() {
    // A second question does not wait for the first.
    if (m_disposed || m_preparing) {
        co_return false;
    }
    const auto alive = m_guard.token();
    m_preparing = true;
    const auto pass = m_pass.next();
    const auto answer = toolkit::SharedFuture<bool>::fromTask(runPass(pass));
    bool allowed = false;
    try {
        allowed = co_await toolkit::withTimeout(
            answer, m_passBound, QStringLiteral("A quit handler did not answer in time"));
    } catch (...) {
        // A failed, disposed or expired pass refuses.
        allowed = false;
    }
    // Has to come before any member access, because the object may have been destroyed during the
    // wait.
    if (!alive) {
        co_return false;
    }
    // Whatever the pass still waits for, it asks nobody else and its answer is not heard.
    m_pass.next();
    // Reached after a yes, a refusal, an error and a timeout alike, since the catch above swallows
    // exceptions. If the flag stayed set, each later question would be refused at once.
    m_preparing = false;
    // A dispose() during the wait turns even a yes into a refusal.
    co_return allowed && !m_disposed;
}

QCoro::Task<bool> NativeApplicationLifecycle::runPass(toolkit::Generation::Value pass) {
    const auto alive = m_guard.token();
    // A copy, because handlers can be registered or removed while one is being awaited, which
    // would invalidate the iteration. A handler removed during the pass can therefore still be
    // asked.
    const auto handlers = m_handlers;
    if (handlers.empty()) {
        if (!m_onEmptyApplication) {
            co_return false;
        }
        // Copied into this frame so that the callable outlives the wait even if the object does
        // not.
        const QuitHandler check = m_onEmptyApplication;
        co_return co_await check();
    }
    for (const auto& [ownerId, handler] : handlers) {
        const bool allowed = co_await handler();
        // `alive` is tested before m_pass so that a destroyed object's member is not read. With
        // the 12 s bound, a first handler that says yes after 13 s ends here and the second is not
        // asked.
        if (!allowed || !alive || !m_pass.isCurrent(pass)) {
            co_return false;
        }
    }
    co_return true;
}
