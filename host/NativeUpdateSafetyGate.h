#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace host {

// Decides whether the process may end (a quit or an update installation) without losing a
// recording or unsaved history. Issues at most one permit at a time; any change that matters
// advances the revision and makes earlier acknowledgements and permits stale.
// Main thread only.
class NativeUpdateSafetyGate {
public:
    struct Activity {
        bool recording = false;
        bool realtimeSessionActive = false;
        bool nativeStartPending = false;
        bool nativeStopPending = false;
        bool historySavePending = true;

        bool isIdle() const {
            return !recording && !realtimeSessionActive && !nativeStartPending &&
                   !nativeStopPending && !historySavePending;
        }
        bool operator==(const Activity&) const = default;
    };

    struct Permit {
        std::int64_t id = 0;
        std::int64_t revision = 0;
        bool operator==(const Permit&) const = default;
    };

    void configureNativeCaptureProbe(std::function<bool()> probe);
    bool isWired() const;
    bool allowsNewCapture() const;

    bool captureWillStart();
    void captureDidStop();
    std::int64_t recordActivity(const Activity& activity);
    bool acknowledgeHistorySaved(std::int64_t revision);

    std::optional<Permit> acquire(bool userConfirmed);
    void release(const Permit& permit);
    bool canTerminate(const Permit& permit) const;

    std::int64_t revision() const { return m_revision; }
    const Activity& activity() const { return m_activity; }
    const std::optional<Permit>& permit() const { return m_permit; }
    bool nativeCaptureTransition() const { return m_nativeCaptureTransition; }

private:
    bool readyForExit() const;
    void advanceRevision();

    std::int64_t m_revision = 0;
    Activity m_activity;
    std::optional<Permit> m_permit;
    std::int64_t m_nextPermit = 0;
    std::optional<std::int64_t> m_saveAcknowledgedAt;
    bool m_nativeCaptureTransition = false;
    std::function<bool()> m_nativeStopped;
};

} // namespace host
