/*
 * Records the monitor of one output and keeps the audio going when the default output changes or
 * the recording dies. start() takes the first listed output, holds a stream for it and waits until
 * it runs; from then on the follower may prepare a successor, which takeOver() swaps in. Stopping
 * goes in a fixed order: a Stopping mark, beginStop(), then stop() with the stream it answered.
 * m_streamStarted, m_stopsInFlight and m_streamLost together decide whether a dying stream leads
 * to a search for another output or ends the capture.
 */
#include "host/SystemAudioCapture.h"

#include "host/HostLog.h"
#include "host/LogText.h"
#include "host/PostedWork.h"
#include "host/ScreenCaptureManager.h"
#include "host/StreamStep.h"
#include "host/SystemAudioRecordings.h"
#include "toolkit/core/Errors.h"

#include <QCoreApplication>

#include <utility>
#include <vector>

namespace {
constexpr auto lcSystemAudio = &host::log::captureManager;

using CaptureFailure = host::ScreenCaptureManager::CaptureFailure;
using CaptureError = host::ScreenCaptureManager::CaptureError;

// After a suspension: a start cannot go on once the engine is gone.
void throwIfCaptureGone(const QPointer<host::SystemAudioCapture>& self) {
    // Has to come straight after each wait in start(), before any member is touched.
    if (!self) {
        throw toolkit::StateError(QStringLiteral("capture engine gone"));
    }
}
} // namespace

namespace host {

SystemAudioCapture::Stopping::Stopping(SystemAudioCapture& capture)
    : m_capture(&capture) {
    // A count, not a flag, so stops may overlap: when the first of two ends, it falls from 2 to 1
    // and the recording still may not move.
    ++capture.m_stopsInFlight;
}

SystemAudioCapture::Stopping::~Stopping() {
    // Unless the engine went away meanwhile.
    if (m_capture) {
        --m_capture->m_stopsInFlight;
    }
}

SystemAudioCapture::SystemAudioCapture(CaptureBackend& backend,
                                       std::chrono::milliseconds startBound,
                                       std::chrono::milliseconds stopBound, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_startBound(startBound)
    , m_stopBound(stopBound)
    , m_recordings(std::make_unique<SystemAudioRecordings>(
          backend,
          [this](const std::shared_ptr<CaptureStream>& stream) {
              return failureHandlerFor(stream);
          }))
    , m_follower(std::make_unique<DefaultOutputFollower>(
          backend, static_cast<DefaultOutputFollower::Recorder&>(*this), startBound)) {
    // Until that first audio arrives the held recording goes on, so a slow new output leaves no
    // gap.
    m_recordings->onArrival = [this](std::uint64_t recording) {
        // The first audio of a recording on the new default output takes over.
        if (m_follower->isSuccessorRecording(recording)) {
            m_follower->handOver();
        }
    };
    m_recordings->onAudio = [this](const QByteArray& pcm) {
        if (onAudio) {
            onAudio(pcm);
        }
    };
    // The backend is only borrowed and keeps this handler, so it gets a guarded pointer rather
    // than a bare one.
    QPointer<DefaultOutputFollower> follower(m_follower.get());
    m_backend.setOutputsChangedHandler([follower] {
        if (follower) {
            follower->follow();
        }
    });
}

SystemAudioCapture::~SystemAudioCapture() {
    // Cleared first, so that no change of outputs starts a new move during the teardown.
    m_backend.setOutputsChangedHandler({});
    // The successor goes while m_recordings still exists; after the reset below that pointer is
    // null, although the follower lives on until the members are destroyed.
    m_follower->dropSuccessor();
    // The recordings let go of their streams as they go.
    m_recordings.reset();
}

bool SystemAudioCapture::isIdle() const {
    return !m_recordings->holdsAny() && !m_follower->hasSuccessor();
}

void SystemAudioCapture::reportFailure(const QString& stage, const QString& appCode,
                                       const NativeError& error) {
    if (onNativeFailure) {
        onNativeFailure(stage, appCode, error);
    }
}

QCoro::Task<void> SystemAudioCapture::start(std::int64_t sampleRate, std::int64_t channelCount,
                                            bool withMicrophone) {
    QPointer<SystemAudioCapture> self(this);
    std::vector<CaptureOutput> outputs;
    // The error is only stored in the catch block. Reporting it uses members, and those may be
    // touched only after the check that the engine still exists.
    std::optional<NativeError> enumerationFailure;
    try {
        outputs = co_await m_backend.enumerateOutputs();
    } catch (const NativeError& error) {
        enumerationFailure = error;
    }
    throwIfCaptureGone(self);
    if (enumerationFailure) {
        reportFailure(QStringLiteral("enumeration"), QStringLiteral("CONFIGURATION_FAILED"),
                      *enumerationFailure);
        throw CaptureFailure(CaptureError::configurationFailed);
    }
    qCInfo(lcSystemAudio).noquote()
        << QStringLiteral("ScreenCaptureManager: Found %1 outputs").arg(outputs.size());
    if (outputs.empty()) {
        qCInfo(lcSystemAudio) << "ScreenCaptureManager: No outputs found";
        throw CaptureFailure(CaptureError::noDisplayFound);
    }
    // Refers into the local vector, which lives in the coroutine's frame and so outlasts the waits
    // below.
    const CaptureOutput& output = outputs.front();
    qCInfo(lcSystemAudio).noquote()
        << QStringLiteral("ScreenCaptureManager: Using output: %1").arg(output.name);
    qCInfo(lcSystemAudio).noquote()
        << QStringLiteral("ScreenCaptureManager: Audio config - Sample rate: %1, Channels: %2, "
                          "Microphone: %3")
               .arg(sampleRate)
               .arg(channelCount)
               .arg(boolText(withMicrophone));

    // The casts rely on the ranges startCapture() has checked: at most 192000 for the rate and 1
    // to 8 channels.
    const StreamRequest request{output.monitorSource, static_cast<double>(sampleRate),
                                static_cast<std::uint32_t>(channelCount),
                                QStringLiteral("System audio")};
    std::shared_ptr<CaptureStream> stream;
    std::uint64_t recording = 0;
    // Creation can fail in two ways with different results: an exception becomes
    // configurationFailed, a null stream further down becomes streamCreationFailed.
    try {
        stream = m_recordings->make(request, recording, false);
    } catch (const NativeError& error) {
        reportFailure(QStringLiteral("create"), QStringLiteral("CONFIGURATION_FAILED"), error);
        throw CaptureFailure(CaptureError::configurationFailed);
    }
    // Held before it is started, so that a stop or a stream failure arriving during the wait finds
    // it. The flags reset below describe the held stream and must not carry over from an earlier
    // one.
    m_recordings->hold(stream, request, recording);
    m_streamStopFailed = false;
    m_streamStarted = false;
    m_streamLost.reset();
    if (!stream) {
        qCInfo(lcSystemAudio) << "ScreenCaptureManager: Failed to create capture stream";
        throw CaptureFailure(CaptureError::streamCreationFailed);
    }
    qCInfo(lcSystemAudio) << "ScreenCaptureManager: Stream created successfully";
    qCInfo(lcSystemAudio) << "ScreenCaptureManager: Added audio output handler";

    const std::optional<NativeError> startFailure = co_await awaitStreamStep(
        stream->start(), m_startBound, QStringLiteral("Timed out starting the capture stream"));
    throwIfCaptureGone(self);
    // The stream stays held after this failure, whether refused or timed out; isIdle() answers
    // false until a stop or the stream's own failure lets go of it.
    if (startFailure) {
        reportFailure(QStringLiteral("start"), QStringLiteral("STREAM_START_FAILED"),
                      *startFailure);
        throw CaptureFailure(CaptureError::streamStartFailed);
    }
    // Only from here on may the recording move to another output. A stream that dies earlier ends
    // the capture instead of being replaced.
    m_streamStarted = true;
    qCInfo(lcSystemAudio) << "ScreenCaptureManager: Stream started successfully";
}

std::shared_ptr<CaptureStream> SystemAudioCapture::beginStop() {
    // Following ends first, so the stream answered below is not replaced between this step and
    // stop().
    m_follower->cancel();
    m_recordings->releaseRetiring();
    // A loss still waiting for a successor is reported now, as none will come. Emptying the field
    // in the same step keeps it from being reported twice.
    if (auto lost = std::exchange(m_streamLost, std::nullopt)) {
        reportFailure(QStringLiteral("stream"), QStringLiteral("CAPTURE_FAILED"), *lost);
    }
    return m_recordings->held();
}

QCoro::Task<void> SystemAudioCapture::stop(std::shared_ptr<CaptureStream> stream) {
    QPointer<SystemAudioCapture> self(this);
    // Fetched before the wait: the stream may fail and be dropped meanwhile, and its last partial
    // piece must still be found afterwards.
    const SystemAudioRecordings::Audio audio = m_recordings->heldAudio();
    // This is the second attempt. If the first stop timed out, it set the flag and threw with the
    // stream still held; this one releases it at once, without another wait.
    if (m_streamStopFailed) {
        // The server refused this stream's stop before; a stream that cannot be stopped must
        // not block capture and every quit for the rest of the run, so let go of it here.
        stream->release();
        m_recordings->flushRest(audio);
        m_recordings->dropHeld();
        m_streamStopFailed = false;
        qCInfo(lcSystemAudio) << "ScreenCaptureManager: Released a stream whose stop had failed";
        co_return;
    }
    const std::optional<NativeError> failure = co_await awaitStreamStep(
        stream->stop(), m_stopBound, QStringLiteral("Timed out stopping the capture stream"));
    if (!self) {
        co_return;
    }
    if (failure) {
        reportFailure(QStringLiteral("stop"), QStringLiteral("STOP_FAILED"), *failure);
        // The stream's own failure may have dropped it during the wait; then there is nothing left
        // to retry and the flag stays clear.
        if (m_recordings->holds(stream)) {
            m_streamStopFailed = true;
        }
        throw *failure;
    }
    // The recording has ended: no block can add to its partial piece any more.
    m_recordings->flushRest(audio);
    // Only this stream is let go; whatever else may be held by now is left alone.
    if (m_recordings->holds(stream)) {
        m_recordings->dropHeld();
        m_streamStopFailed = false;
    }
    qCInfo(lcSystemAudio) << "ScreenCaptureManager: Capture stream stopped successfully";
}

CaptureStream::FailureHandler
SystemAudioCapture::failureHandlerFor(const std::shared_ptr<CaptureStream>& stream) {
    return failureOnMainThread(this, stream, &SystemAudioCapture::streamStoppedWithError);
}

void SystemAudioCapture::streamStoppedWithError(const std::weak_ptr<CaptureStream>& which,
                                                const NativeError& error) {
    // Locking may give null, as the report does not keep its stream alive. The cases below go from
    // the streams whose end costs no audio to the held one.
    const std::shared_ptr<CaptureStream> stream = which.lock();
    if (m_follower->isSuccessor(stream)) {
        // The new output went before its recording took over: the held one goes on.
        qCWarning(lcSystemAudio).noquote()
            << QStringLiteral("ScreenCaptureManager: Recording of %1 ended before it took over: %2")
                   .arg(m_follower->successorRequest().source, error.description());
        m_follower->dropSuccessor();
        return;
    }
    if (m_recordings->isRetiring(stream)) {
        // The replaced output went after its successor took over: nothing is lost.
        m_recordings->releaseRetiring();
        return;
    }
    // A rescue is tried once, for a running stream that nobody is stopping. A second failure while
    // m_streamLost is set falls through to the final report.
    if (m_recordings->holds(stream) && m_streamStarted && m_stopsInFlight == 0 && !m_streamLost) {
        // Its audio ends here: what it gathered goes out, and a successor cuts none of it.
        m_recordings->endAudio(m_recordings->heldAudio());
        // The output may have gone with the default moving to another one (headphones
        // unplugged): follow it before giving up.
        if (m_follower->hasSuccessor()) {
            // The successor takes over at once here, without waiting for its first audio, since
            // the old recording has nothing more to give.
            m_follower->handOver();
            return;
        }
        // Set before following, because followingEnded() reads it to tell a lost recording from an
        // ordinary change of output. The dead stream stays held meanwhile, which mayFollow()
        // requires.
        m_streamLost = error;
        m_follower->follow();
        return;
    }
    // Left for streams that fail while starting or stopping, fail again during the search, or are
    // no longer held.
    reportFailure(QStringLiteral("stream"), QStringLiteral("CAPTURE_FAILED"), error);
    if (m_recordings->holds(stream)) {
        m_follower->dropSuccessor();
        m_recordings->dropHeld();
        m_streamStopFailed = false;
        m_streamLost.reset();
    }
    // Called even when the stream was not held, so it is a hint to look at isIdle() rather than
    // proof that capture is over.
    if (onEnded) {
        onEnded();
    }
}

// Everything is let go before onEnded runs, because its listener asks isIdle(), and a leftover
// successor or replaced recording would make the answer false.
void SystemAudioCapture::endHeldStream(const NativeError& error) {
    reportFailure(QStringLiteral("stream"), QStringLiteral("CAPTURE_FAILED"), error);
    m_follower->dropSuccessor();
    m_recordings->releaseRetiring();
    m_recordings->dropHeld();
    m_streamStopFailed = false;
    m_streamLost.reset();
    if (onEnded) {
        onEnded();
    }
}

std::shared_ptr<CaptureStream> SystemAudioCapture::heldStream() const {
    return m_recordings->held();
}

const StreamRequest& SystemAudioCapture::heldRequest() const {
    return m_recordings->heldRequest();
}

std::shared_ptr<CaptureStream> SystemAudioCapture::createRecording(const StreamRequest& request,
                                                                   std::uint64_t& recording) {
    return m_recordings->make(request, recording, true);
}

// True also for a stream that has died but is still held, which is what lets the search for
// another output run.
bool SystemAudioCapture::mayFollow() const {
    return m_recordings->held() && m_streamStarted && m_stopsInFlight == 0;
}

void SystemAudioCapture::followingEnded() {
    // A held recording that died and found no other output to move to ends capture.
    if (m_streamLost && m_stopsInFlight == 0) {
        // Taken out of the field first, so the reference passed on does not point into
        // m_streamLost, which endHeldStream() resets. With a stop in flight this is skipped, as
        // beginStop() reports the loss.
        endHeldStream(*std::exchange(m_streamLost, std::nullopt));
    }
}

void SystemAudioCapture::takeOver(std::shared_ptr<CaptureStream> stream,
                                  const StreamRequest& request, std::uint64_t recording) {
    m_recordings->takeOver(std::move(stream), request, recording);
    // Both marks belonged to the replaced stream. m_streamStarted stays true, so the new recording
    // can be followed and rescued in its turn.
    m_streamStopFailed = false;
    m_streamLost.reset();
    qCInfo(lcSystemAudio).noquote()
        << QStringLiteral("ScreenCaptureManager: Recording moved to %1").arg(request.source);
}

} // namespace host
