#include "app/services/NativeApplicationLifecycle.h"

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
                                                       QuitHandler idleCheck,
                                                       std::chrono::milliseconds prepareTimeout)
    : m_channel(messenger, kChannelName)
    , m_idleCheck(std::move(idleCheck))
    , m_prepareTimeout(prepareTimeout) {
    m_channel.setMethodCallHandler(
        [this](toolkit::MethodCall call) { return handleCall(std::move(call)); });
}

NativeApplicationLifecycle::~NativeApplicationLifecycle() {
    dispose();
    m_guard.expire();
}

QCoro::Task<void> NativeApplicationLifecycle::requestNormalQuit(toolkit::BinaryMessenger& messenger,
                                                                std::chrono::milliseconds timeout) {
    co_await toolkit::withTimeout(sendRequestQuit(messenger), timeout,
                                  QStringLiteral("The host did not answer requestQuit in time"));
}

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

void NativeApplicationLifecycle::unregisterQuitHandler(int ownerId) {
    std::erase_if(m_handlers, [ownerId](const auto& entry) { return entry.first == ownerId; });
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
    m_channel.setMethodCallHandler({});
    // A disposed client answers no anyway; dropping the handlers lets their owners go.
    m_handlers.clear();
}

QCoro::Task<QCborValue> NativeApplicationLifecycle::handleCall(toolkit::MethodCall call) {
    if (call.method != kPrepareToQuit) {
        throw toolkit::MissingPluginError(call.method);
    }
    const bool answer = co_await prepareToQuit();
    co_return QCborValue(answer);
}

QCoro::Task<bool> NativeApplicationLifecycle::prepareToQuit() {
    if (m_disposed || m_preparing) {
        co_return false;
    }
    const auto alive = m_guard.token();
    m_preparing = true;
    bool answer = false;
    try {
        answer = co_await toolkit::withTimeout(askHandlers(m_handlers), m_prepareTimeout,
                                               QStringLiteral("A quit handler did not answer"));
    } catch (...) {
        answer = false;
    }
    if (!alive) {
        co_return false;
    }
    m_preparing = false;
    co_return answer && !m_disposed;
}

QCoro::Task<bool>
NativeApplicationLifecycle::askHandlers(std::vector<std::pair<int, QuitHandler>> handlers) {
    const auto alive = m_guard.token();
    // No co_await inside ?: or ||: g++ 12 mis-compiles both.
    if (handlers.empty()) {
        bool idle = false;
        if (m_idleCheck) {
            auto check = m_idleCheck;
            idle = co_await check();
        }
        co_return idle;
    }
    for (const auto& [ownerId, handler] : handlers) {
        if (!alive) {
            co_return false;
        }
        const bool allowed = co_await handler();
        if (!allowed) {
            co_return false;
        }
    }
    co_return true;
}
