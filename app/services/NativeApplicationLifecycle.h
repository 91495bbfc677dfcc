#pragma once

#include "toolkit/async/LifetimeGuard.h"
#include "toolkit/channels/MethodCall.h"
#include "toolkit/channels/MethodChannel.h"

#include <QCborValue>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace toolkit {
class BinaryMessenger;
}

// The library's end of the application-lifecycle channel: it asks the host for a normal quit
// and answers the host's prepareToQuit by asking the registered quit handlers.
class NativeApplicationLifecycle {
public:
    using QuitHandler = std::function<QCoro::Task<bool>()>;

    static inline const QString kChannelName =
        QStringLiteral("com.orvanta.app/application_lifecycle");
    static constexpr std::chrono::milliseconds kRequestQuitTimeout{10'000};
    // Below the host's 15 s: a pass that has not answered by then says no in time, and the
    // next quit can ask again.
    static constexpr std::chrono::milliseconds kPrepareToQuitTimeout{12'000};

    // Installs the prepareToQuit handler. `idleCheck` answers when no quit handler is
    // registered; without one such a quit is refused, since nothing vouches for the session.
    explicit NativeApplicationLifecycle(
        toolkit::BinaryMessenger& messenger, QuitHandler idleCheck = {},
        std::chrono::milliseconds prepareTimeout = kPrepareToQuitTimeout);
    ~NativeApplicationLifecycle();
    NativeApplicationLifecycle(const NativeApplicationLifecycle&) = delete;
    NativeApplicationLifecycle& operator=(const NativeApplicationLifecycle&) = delete;

    // Asks the host for a normal quit; completes once the host answered. Throws the channel's
    // error, MissingPluginError without a host handler, TimeoutError after `timeout`.
    static QCoro::Task<void>
    requestNormalQuit(toolkit::BinaryMessenger& messenger,
                      std::chrono::milliseconds timeout = kRequestQuitTimeout);

    // Stores `handler` under `ownerId`, replacing an earlier one (which keeps its place).
    QuitHandler registerQuitHandler(int ownerId, QuitHandler handler);
    void unregisterQuitHandler(int ownerId);
    bool hasQuitHandler(int ownerId) const;

    // Removes the channel handler; every later question is answered "no".
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The answer to prepareToQuit: the handlers in registration order; the first answer
    // that is not true (or an error) refuses and asks no further handler. A pass that takes
    // longer than the bound answers no; its late result is dropped.
    QCoro::Task<bool> prepareToQuit();

private:
    QCoro::Task<QCborValue> handleCall(toolkit::MethodCall call);
    QCoro::Task<bool> askHandlers(std::vector<std::pair<int, QuitHandler>> handlers);

    toolkit::MethodChannel m_channel;
    QuitHandler m_idleCheck;
    std::chrono::milliseconds m_prepareTimeout;
    std::vector<std::pair<int, QuitHandler>> m_handlers;
    bool m_disposed = false;
    bool m_preparing = false;
    toolkit::LifetimeGuard m_guard;
};
