#pragma once

#include "app/core/realtime/TranscriptionStartFailure.h"
#include "app/core/time/Iso8601.h"
#include "app/models/AudioSourceEntry.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// What the session panel shows, as plain values: the engine's fields and the selection cells
// of the same names. The engine hands a new value whenever one of them changes.
struct SessionPanelState {
    struct Language {
        QString code;
        QString name;
    };
    struct Preset {
        QString id;
        QString name;
    };
    enum class Presets { loading, failed, loaded };

    bool busy = false;
    bool starting = false;
    bool realtimeActive = false;
    // `isRecordingProvider` and `audioCaptureStopPendingProvider`.
    bool recording = false;
    bool stopPending = false;

    QString sourceLanguage = QStringLiteral("auto");
    std::optional<QString> targetLanguage = QStringLiteral("en");
    // The source options, and the targets allowed for the current source.
    std::vector<Language> sourceOptions;
    std::vector<Language> targetOptions;

    // `allAudioSourcesProvider`, `selectedUiAudioSourceProvider`, `selectedInputDeviceIdProvider`.
    QList<AudioSourceEntry> audioSources;
    std::optional<AudioSourceEntry> selectedSource;
    std::optional<int> selectedInputDeviceId;

    // No user signed in: no preset selector at all.
    bool signedIn = true;
    Presets presetsState = Presets::loaded;
    // The presets that match the chosen direction, in stored order.
    std::vector<Preset> presets;
    std::optional<QString> selectedPreset;

    std::optional<TranscriptionStartFailure> startFailure;
    std::optional<Instant> attemptStartedAt;
    bool historySaveFailed = false;
    bool floatingTransition = false;

    // Every session setting is disabled while locked.
    bool locked() const { return realtimeActive || busy; }
    // Decides between Start and Stop.
    bool running() const { return recording || realtimeActive || stopPending; }
};
