#pragma once

#include "app/providers/AudioServiceProvider.h"
#include "tests/host/capture/ChannelHarness.h"
#include "tests/support/CoroTest.h"
#include "toolkit/state/ProviderContainer.h"

#include <gtest/gtest.h>

#include <vector>

namespace audiotest {

using namespace std::chrono_literals;

inline QByteArray floatSamples(float value, int frames) {
    std::vector<float> samples(std::size_t(frames), value);
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(frames) * 4);
}

// The real host channels over a scripted sound server, and the audio client on the library's
// end of the same messenger with the real cells; sent frames are recorded.
struct AudioRig {
    hosttest::ChannelHarness host;
    toolkit::state::ProviderContainer container;
    std::vector<QByteArray> frames;
    std::shared_ptr<AudioService> audio;

    explicit AudioRig(std::chrono::milliseconds startTimeout = 15s,
                      std::chrono::milliseconds stopTimeout = 5s,
                      std::function<void(host::HostPlatform&)> platform = {})
        : host(std::move(platform)) {
        container.overrideWith(binaryMessengerProvider, &host.pair.appSide());
        container.overrideWith(audioCaptureStartTimeoutProvider, startTimeout);
        container.overrideWith(audioCaptureStopTimeoutProvider, stopTimeout);
        container.overrideWith(audioPcmSinkProvider, PcmSink([this](const QByteArray& frame) {
                                   frames.push_back(frame);
                               }));
        audio = container.read(audioServiceProvider);
    }

    // The host answers the last stop while the event loop still runs.
    ~AudioRig() { testsupport::runCoro(audio->dispose()); }

    void start(bool systemAudio = true) {
        testsupport::runCoro(audio->startRecording(systemAudio));
    }
    // The failure a start ends with; fails the test when it succeeds.
    TranscriptionStartFailure startFailure(bool systemAudio = true) {
        try {
            testsupport::runCoro(audio->startRecording(systemAudio));
        } catch (const TranscriptionStartFailure& failure) {
            return failure;
        }
        ADD_FAILURE() << "the start succeeded";
        return TranscriptionStartFailure(TranscriptionStartStage::capture,
                                         QStringLiteral("START_FAILED"));
    }
    void stop() { testsupport::runCoro(audio->stopRecording()); }

    // Messages to the host keep their order: once a later call is answered, the client's
    // listen has reached the host too.
    void barrier() { host.call(QStringLiteral("checkPermissions")); }
    // `count` 16 kHz mono samples of `level` from the host's sound server.
    void emitAudio(float level, int count) {
        host.backend->lastStream()->emitBlock({host::StreamFormat::float32(16000, 1),
                                               std::int64_t(count), floatSamples(level, count)});
    }

    bool recording() { return container.read(isRecordingProvider); }
    bool stopPending() { return container.read(audioCaptureStopPendingProvider); }
    std::optional<TranscriptionStartFailure> failure() {
        return container.read(audioCaptureFailureProvider);
    }
    int hostCalls(const QString& method) const {
        return int(std::count_if(host.backend->calls.begin(), host.backend->calls.end(),
                                 [&](const QString& call) { return call.startsWith(method); }));
    }
};

} // namespace audiotest
