#pragma once

#include "app/workspace/WorkspaceActivity.h"

#include <QCoroTask>

#include <optional>

// The workspace's view of the native updater: its session owner, the activity it reports to
// the safety gate, and the capabilities a start needs. UI thread only.
class WorkspaceUpdater {
public:
    struct Capabilities {
        bool captureStartAllowed = false;
        bool installPending = false;
    };

    virtual ~WorkspaceUpdater() = default;

    // A new owner with an idle activity and its history not yet persisted.
    virtual int openSessionOwner() = 0;
    // Only the active owner may capture and hold the realtime connection.
    virtual bool canUseSessionResources(int owner) const = 0;
    // Throws the report's failure.
    virtual QCoro::Task<void> publishActivity(int owner, WorkspaceActivity activity,
                                              bool historyPersisted) = 0;
    // The new "capture start allowed"; false on any failure; never throws.
    virtual QCoro::Task<bool> refreshCapabilities() = 0;
    // Does nothing unless the owner is idle with its history persisted.
    virtual QCoro::Task<void> retireSessionOwner(int owner) = 0;
    // None until a read succeeded, and again after a failure.
    virtual std::optional<Capabilities> capabilities() const = 0;
    // The host acknowledged the saved history for the revision of the last idle report.
    virtual bool historySaveAcknowledged() const = 0;
};
