#pragma once

#include "toolkit/async/Generation.h"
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
// and answers the host's prepareToQuit by asking the registered quit handlers in turn.
class NativeApplicationLifecycle {
public:
    using QuitHandler = std::function<QCoro::Task<bool>()>;

    static inline const QString kChannelName =
        QStringLiteral("com.orvanta.app/application_lifecycle");
    static constexpr std::chrono::milliseconds kRequestQuitTimeout{10'000};
    // The host waits 15 s for an answer; a pass that takes longer is answered "no" before
    // that, so a handler that never finishes cannot keep every later quit refused.
    static constexpr std::chrono::milliseconds kPreparePassBound{12'000};

    // Installs the prepareToQuit handler. `onEmptyApplication` answers when no quit handler is
    // registered; without one such a quit is refused, since nothing vouches for the session.
    explicit NativeApplicationLifecycle(toolkit::BinaryMessenger& messenger,
                                        QuitHandler onEmptyApplication = {},
                                        std::chrono::milliseconds passBound = kPreparePassBound);
    ~NativeApplicationLifecycle();
    NativeApplicationLifecycle(const NativeApplicationLifecycle&) = delete;
    NativeApplicationLifecycle& operator=(const NativeApplicationLifecycle&) = delete;

    // Asks the host for a normal quit; completes once the host answered. Throws the channel's
    // error, MissingPluginError without a host handler, TimeoutError after `timeout`.
    static QCoro::Task<void>
    requestNormalQuit(toolkit::BinaryMessenger& messenger,
                      std::chrono::milliseconds timeout = kRequestQuitTimeout);

    // Stores `handler` under `ownerId`, replacing an earlier one (which keeps its place);
    // returns it.
    QuitHandler registerQuitHandler(int ownerId, QuitHandler handler);
    // Removes the owner's handler; returns it, or an empty function when there was none.
    QuitHandler unregisterQuitHandler(int ownerId);
    bool hasQuitHandler(int ownerId) const;

    // Drops the handlers and removes the channel handler; every later question gets no answer
    // from the library, which the host takes as "no".
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The answer to prepareToQuit: the handlers one after another in registration order, the
    // first answer that is not true (or an error) refusing without asking the rest; with no
    // handler, the empty-application check. False at once while another pass runs, and false
    // when the pass outlasts its bound (its late result is ignored and it asks no further
    // handler).
    QCoro::Task<bool> prepareToQuit();

private:
    QCoro::Task<QCborValue> handleCall(toolkit::MethodCall call);
    QCoro::Task<bool> runPass(toolkit::Generation::Value pass);

    toolkit::MethodChannel m_channel;
    QuitHandler m_onEmptyApplication;
    std::chrono::milliseconds m_passBound;
    std::vector<std::pair<int, QuitHandler>> m_handlers;
    bool m_disposed = false;
    bool m_preparing = false;
    // Ends an expired pass: it stops before the next handler.
    toolkit::Generation m_pass;
    toolkit::LifetimeGuard m_guard;
};
