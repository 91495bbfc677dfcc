#pragma once

#include "app/core/realtime/TranscriptionStartFailure.h"
#include "app/models/AudioSourceEntry.h"
#include "toolkit/state/Provider.h"

#include <QList>

#include <chrono>
#include <optional>

// Native capture is running and feeding the PCM buffer.
inline const toolkit::state::StateProvider<bool>
    isRecordingProvider([](toolkit::state::Ref&) { return false; },
                        QStringLiteral("isRecordingProvider"));

// A native stop was requested and not yet confirmed.
inline const toolkit::state::StateProvider<bool>
    audioCaptureStopPendingProvider([](toolkit::state::Ref&) { return false; },
                                    QStringLiteral("audioCaptureStopPendingProvider"));

// The last failure of the capture stream or of a stop.
inline const toolkit::state::StateProvider<std::optional<TranscriptionStartFailure>>
    audioCaptureFailureProvider(
        [](toolkit::state::Ref&) { return std::optional<TranscriptionStartFailure>(); },
        QStringLiteral("audioCaptureFailureProvider"));

// Bound of the native start, and of the wait for a late start's clean-up.
inline const toolkit::state::Provider<std::chrono::milliseconds> audioCaptureStartTimeoutProvider(
    [](toolkit::state::Ref&) { return std::chrono::milliseconds(15'000); },
    QStringLiteral("audioCaptureStartTimeoutProvider"));

// Bound of the native stop.
inline const toolkit::state::Provider<std::chrono::milliseconds> audioCaptureStopTimeoutProvider(
    [](toolkit::state::Ref&) { return std::chrono::milliseconds(5'000); },
    QStringLiteral("audioCaptureStopTimeoutProvider"));

// Input devices offered to the session panel.
inline const toolkit::state::StateProvider<QList<AudioSourceEntry>>
    availableInputDevicesProvider([](toolkit::state::Ref&) { return QList<AudioSourceEntry>(); },
                                  QStringLiteral("availableInputDevicesProvider"));

// Index of the selected input device.
inline const toolkit::state::StateProvider<std::optional<int>>
    selectedInputDeviceIdProvider([](toolkit::state::Ref&) { return std::optional<int>(); },
                                  QStringLiteral("selectedInputDeviceIdProvider"));
