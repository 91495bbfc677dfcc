#pragma once

#include <QString>

#include <optional>

// One audio source the session panel offers: system audio (index -1) or a microphone input
// whose index is also the selected input device id.
struct AudioSourceEntry {
    static constexpr int kSystemAudioIndex = -1;

    int index = 0;
    QString name;
    int maxInputChannels = 0;
    double defaultSampleRate = 0.0;
    QString hostApiName;
    std::optional<int> hostApiType;
    std::optional<bool> isDefault;

    // A start with this entry chosen captures the computer's sound output.
    bool isSystemAudio() const { return index == kSystemAudioIndex; }

    static AudioSourceEntry systemAudio() {
        return {kSystemAudioIndex,
                QStringLiteral("systemAudioOnly"),
                0,
                0.0,
                QStringLiteral("ScreenCaptureKit"),
                -99,
                std::nullopt};
    }
    static AudioSourceEntry microphone() {
        return {0,       QStringLiteral("microphoneRecording"), 1,
                16000.0, QStringLiteral("AVFoundation"),        std::nullopt,
                true};
    }

    bool operator==(const AudioSourceEntry&) const = default;
};
