#pragma once

// What one session owner (or all of them together) is doing, as the host's update safety gate
// is told: an update may install only while every flag is false.
class UpdateActivitySnapshot {
public:
    constexpr UpdateActivitySnapshot() = default;
    constexpr UpdateActivitySnapshot(bool recording, bool realtimeSessionActive,
                                     bool nativeStartPending, bool nativeStopPending,
                                     bool historySavePending)
        : m_recording(recording)
        , m_realtimeSessionActive(realtimeSessionActive)
        , m_nativeStartPending(nativeStartPending)
        , m_nativeStopPending(nativeStopPending)
        , m_historySavePending(historySavePending) {}

    constexpr bool recording() const { return m_recording; }
    constexpr bool realtimeSessionActive() const { return m_realtimeSessionActive; }
    constexpr bool nativeStartPending() const { return m_nativeStartPending; }
    constexpr bool nativeStopPending() const { return m_nativeStopPending; }
    constexpr bool historySavePending() const { return m_historySavePending; }

    constexpr bool isIdle() const {
        return !m_recording && !m_realtimeSessionActive && !m_nativeStartPending &&
               !m_nativeStopPending && !m_historySavePending;
    }

    constexpr bool operator==(const UpdateActivitySnapshot&) const = default;

private:
    bool m_recording = false;
    bool m_realtimeSessionActive = false;
    bool m_nativeStartPending = false;
    bool m_nativeStopPending = false;
    bool m_historySavePending = false;
};
