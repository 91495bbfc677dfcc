#pragma once

#include "app/models/MacUpdateActionResult.h"
#include "app/models/NativeDesktopUpdateState.h"
#include "app/models/UpdateActivitySnapshot.h"
#include "toolkit/async/Generation.h"
#include "toolkit/async/LifetimeGuard.h"
#include "toolkit/state/StateNotifier.h"

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class NativeDesktopUpdateService;

// The one holder of the host updater's state and its safety gate. It keeps the session owners
// (each open workspace is one), reports their combined activity to the host, asks the host to
// acknowledge the saved history whenever everything is idle, and runs the updater's user
// actions. Late results are dropped by two generation counters. UI thread only.
class NativeDesktopUpdateNotifier : public toolkit::state::StateNotifier<NativeDesktopUpdateState> {
public:
    explicit NativeDesktopUpdateNotifier(std::shared_ptr<NativeDesktopUpdateService> service);
    ~NativeDesktopUpdateNotifier() override;

    // A new owner (1, 2, ...), idle with its history not yet persisted; it becomes the active
    // owner when there is none. Reports nothing.
    int openSessionOwner();
    // Only the active owner may capture audio or hold the realtime connection.
    bool canUseSessionResources(int owner) const;
    // Stores the owner's activity and reports the combined one; fails with the report's
    // failure. Does nothing for an unknown owner or after dispose().
    QCoro::Task<void> publishActivity(int owner, UpdateActivitySnapshot snapshot,
                                      bool historyPersisted);
    // Removes the owner only when it is idle with its history persisted, then reports again.
    QCoro::Task<void> retireSessionOwner(int owner);
    // The host's captureStartAllowed; false on any failure. Never fails.
    QCoro::Task<bool> refreshCapabilities();
    // The answer to a quit with no workspace: an idle report and the host's acknowledgement
    // of the saved history; false whenever an owner is open or anything fails.
    QCoro::Task<bool> confirmEmptyApplication();
    QCoro::Task<MacUpdateActionResult> checkMacUpdate();
    // The user confirmed "Install and Relaunch"; refused unless idle and acknowledged.
    QCoro::Task<void> resumeMacInstall();
    QCoro::Task<bool> checkWindowsUpdate();

    void dispose();

private:
    struct SessionOwner {
        UpdateActivitySnapshot snapshot;
        bool historyPersisted = false;
    };
    struct RunOutcome {
        bool succeeded = false;
        std::exception_ptr failure;
    };
    using Action = std::function<QCoro::Task<void>()>;

    bool alive() const { return !m_disposed && mounted(); }
    UpdateActivitySnapshot combinedActivity() const;
    QCoro::Task<void> publishCombined();
    void fail(std::exception_ptr error,
              std::optional<UpdateActivitySnapshot> activity = std::nullopt);
    // Takes the action by reference: g++ 12 destroys a temporary argument of a coroutine call
    // inside co_await twice. Callers pass a named action they outlive.
    QCoro::Task<RunOutcome> run(const Action& action);
    void onStatus(const NativeDesktopUpdateStatus& status);
    void onDisposed() override { dispose(); }

    std::shared_ptr<NativeDesktopUpdateService> m_service;
    // Owns the connections to the service's statuses; deleting it cancels them.
    std::unique_ptr<QObject> m_statusSubscription;
    // By id, which is the order of opening.
    std::map<int, SessionOwner> m_owners;
    int m_nextOwnerId = 0;
    std::optional<int> m_activeOwner;
    toolkit::Generation m_activityGeneration;
    toolkit::Generation m_capabilityGeneration;
    bool m_actionRunning = false;
    bool m_disposed = false;
    toolkit::LifetimeGuard m_guard;
};
