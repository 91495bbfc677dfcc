#pragma once

#include "app/models/NativeDesktopUpdateCapabilities.h"
#include "app/models/NativeDesktopUpdateStatus.h"
#include "app/models/UpdateActivitySnapshot.h"

#include <QString>

#include <optional>

// The library's view of the host updater and its safety gate; every change is a new value.
struct NativeDesktopUpdateState {
    // None until the first successful read, and again after every failure or status event.
    std::optional<NativeDesktopUpdateCapabilities> capabilities;
    std::optional<NativeDesktopUpdateStatus> status;
    std::optional<QString> failure;
    // A user action runs.
    bool busy = false;
    // The last combined activity was idle and the host acknowledged the saved history at
    // that report's revision.
    bool historySaveAcknowledged = false;
    // The last combined activity reported (or the one whose report failed). Until the first
    // report, the history counts as not yet saved.
    UpdateActivitySnapshot activity{false, false, false, false, true};

    bool operator==(const NativeDesktopUpdateState&) const = default;
};
