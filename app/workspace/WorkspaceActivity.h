#pragma once

// What one workspace reports to the updater's safety gate: the five activity flags.
struct WorkspaceActivity {
    bool recording = false;
    bool realtimeSessionActive = false;
    bool nativeStartPending = false;
    bool nativeStopPending = false;
    bool historySavePending = false;

    bool operator==(const WorkspaceActivity&) const = default;
};
