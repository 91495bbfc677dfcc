#pragma once

// The outcome of a user-initiated update check.
enum class MacUpdateActionResult {
    // The host began checking.
    started,
    // An action or an update is already under way; nothing was asked.
    busy,
    // The in-app updater cannot work for this installation.
    unavailable,
    failed,
};
