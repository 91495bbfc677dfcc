/*
 * Records the default input through a native stream and turns its blocks into pieces in the
 * requested format. start() settles permission and input, then builds a Session of stream,
 * gatherer and, when the rates differ, a converter. The block handler holds shared pointers to
 * those parts instead of this object, so it does not depend on m_session staying set. stop() ends
 * and releases the stream before it takes the partial piece, while drop() releases without
 * collecting it. Both coroutines keep a QPointer to this object, because it may be destroyed while
 * they are suspended.
 */
#include "host/MicrophoneCapture.h"

#include "host/AudioPieceGatherer.h"
#include "host/AudioSampleConverter.h"
#include "host/HostLog.h"
#include "host/ScreenCaptureManager.h"
#include "host/StreamStep.h"
#include "host/platform/CapturePermissions.h"
#include "host/platform/SoxrResampler.h"
#include "toolkit/core/Errors.h"

#include <QPointer>

#include <optional>

namespace {
constexpr auto lcMicrophone = &host::log::captureManager;

using CaptureFailure = host::ScreenCaptureManager::CaptureFailure;
using CaptureError = host::ScreenCaptureManager::CaptureError;

// After a suspension: a start cannot go on once the path is gone.
void throwIfMicrophoneGone(const QPointer<host::MicrophoneCapture>& self) {
    if (!self) {
        throw toolkit::StateError(QStringLiteral("capture engine gone"));
    }
}
} // namespace

namespace host {

MicrophoneCapture::MicrophoneCapture(CaptureBackend& backend, CapturePermissions& permissions,
                                     std::chrono::milliseconds startBound,
                                     std::chrono::milliseconds stopBound)
    : m_backend(backend)
    , m_permissions(permissions)
    , m_startBound(startBound)
    , m_stopBound(stopBound) {}

MicrophoneCapture::~MicrophoneCapture() {
    // A destructor cannot await a stop, so a stream still held, for example after a failed start,
    // is released at once and its partial piece is not collected.
    if (m_session) {
        m_session->stream->release();
    }
}

bool MicrophoneCapture::holds(const std::shared_ptr<CaptureStream>& stream) const {
    // Compares identity, so a late report from an earlier stream is told apart from the stream
    // held now. Null never matches, even while nothing is held.
    return stream && m_session && m_session->stream == stream;
}

QCoro::Task<void> MicrophoneCapture::start(std::int64_t sampleRate, std::int64_t channelCount,
                                           PieceHandler onPiece,
                                           FailureHandlerFactory failureHandlerFor) {
    QPointer<MicrophoneCapture> self(this);
    qCInfo(lcMicrophone) << "ScreenCaptureManager: Starting microphone capture";
    const MicrophoneAuthorization status = m_permissions.microphoneStatus();
    // Only an undetermined status leads to a request; every other status short of authorized fails
    // without asking.
    if (status == MicrophoneAuthorization::notDetermined) {
        const bool granted = co_await m_permissions.requestMicrophone();
        throwIfMicrophoneGone(self);
        if (!granted) {
            throw CaptureFailure(CaptureError::microphonePermissionDenied);
        }
    } else if (status != MicrophoneAuthorization::authorized) {
        throw CaptureFailure(CaptureError::microphonePermissionDenied);
    }

    std::optional<CaptureInput> input;
    // Kept as a flag so that the check for a destroyed object comes first, and a failed lookup
    // then ends in the same error as an unusable input.
    bool inputFailed = false;
    try {
        input = co_await m_backend.defaultInput();
    } catch (const NativeError& error) {
        qCInfo(lcMicrophone).noquote()
            << QStringLiteral("ScreenCaptureManager: No input device: %1").arg(error.description());
        inputFailed = true;
    }
    throwIfMicrophoneGone(self);
    // A monitor is the speakers' mix, never a microphone.
    if (inputFailed || !input || input->isMonitor || input->channels == 0 ||
        !(input->sampleRate > 0)) {
        throw CaptureFailure(CaptureError::microphoneConfigurationFailed);
    }

    const auto channels = static_cast<std::uint32_t>(channelCount);
    std::shared_ptr<CaptureStream> stream;
    // The stream is asked for in the input's own rate and channel count; the block handler
    // converts later. An exception and a null stream end in the same error.
    try {
        stream = m_backend.createStream(StreamRequest{
            input->name, input->sampleRate, input->channels, QStringLiteral("Microphone")});
    } catch (const NativeError&) {
        stream.reset();
    }
    if (!stream) {
        throw CaptureFailure(CaptureError::microphoneConfigurationFailed);
    }
    auto session = std::make_shared<Session>();
    session->stream = stream;
    session->pieces =
        std::make_shared<AudioPieceGatherer>(AudioPieceGatherer::pieceBytes(sampleRate, channels));
    // Stored before the converter is made and the stream started, so a throw further down still
    // leaves the stream where stop() or the destructor can release it.
    m_session = session;
    qCInfo(lcMicrophone).noquote()
        << QStringLiteral("ScreenCaptureManager: Input format: %1 Hz, %2 channels")
               .arg(input->sampleRate)
               .arg(input->channels);
    qCInfo(lcMicrophone).noquote()
        << QStringLiteral("ScreenCaptureManager: Target format: %1 Hz, %2 channels")
               .arg(sampleRate)
               .arg(channels);

    const auto targetRate = static_cast<double>(sampleRate);
    // Only a differing rate makes a converter. With 48000 Hz on both sides it stays null, even if
    // the channel counts differ, and the handler passes that null on with the target channel
    // count.
    if (input->sampleRate != targetRate) {
        QString error;
        session->converter = SoxrResampler::create(input->sampleRate, targetRate, channels, &error);
        if (!session->converter) {
            qCInfo(lcMicrophone).noquote()
                << QStringLiteral("ScreenCaptureManager: No audio converter: %1").arg(error);
            throw CaptureFailure(CaptureError::microphoneConfigurationFailed);
        }
        qCInfo(lcMicrophone) << "ScreenCaptureManager: Created audio converter";
    }

    // Set before the stream starts, so the first block finds its handler. The scratch buffers are
    // shared by successive blocks. For 16000 Hz and one channel, bytesPerSecond is 16000 * 1 * 2 =
    // 32000.
    stream->setHandlers(
        [onPiece = std::move(onPiece), converter = session->converter, channels,
         pieces = session->pieces, scratch = std::make_shared<ConversionScratch>(),
         bytesPerSecond = sampleRate * std::int64_t(channels) * 2](const SampleBlock& block) {
            if (auto chunk = AudioSampleConverter::processMicrophoneBuffer(block, converter.get(),
                                                                           channels, *scratch)) {
                pieces->append(*chunk, onPiece);
            }
            // Behind a resampler this lags what was recorded by a few tens of milliseconds:
            // the stream then reads once more for a piece's last frames.
            return pieces->untilWhole(bytesPerSecond);
        },
        failureHandlerFor(stream));

    const std::optional<NativeError> startFailure = co_await awaitStreamStep(
        stream->start(), m_startBound, QStringLiteral("Timed out starting the microphone"));
    // Must precede the use of onNativeFailure, which is a member.
    throwIfMicrophoneGone(self);
    if (startFailure) {
        // Reported before the throw because CaptureFailure is built from the error kind alone and
        // would lose the native detail.
        if (onNativeFailure) {
            onNativeFailure(QStringLiteral("start"), QStringLiteral("START_FAILED"), *startFailure);
        }
        throw CaptureFailure(CaptureError::microphoneStartFailed);
    }
    qCInfo(lcMicrophone) << "ScreenCaptureManager: Microphone capture started successfully";
}

QCoro::Task<QByteArray> MicrophoneCapture::stop() {
    QPointer<MicrophoneCapture> self(this);
    // This copy keeps the session alive through the wait, even if drop() clears the member
    // meanwhile.
    const std::shared_ptr<Session> session = m_session;
    if (!session) {
        co_return QByteArray();
    }
    // The stream reads the audio the server still holds for it before the stop completes.
    const std::optional<NativeError> failure = co_await awaitStreamStep(
        session->stream->stop(), m_stopBound, QStringLiteral("Timed out stopping the microphone"));
    session->stream->release();
    // A drop() and a new start() may have put another session here during the wait; that one must
    // stay.
    if (self && m_session == session) {
        m_session.reset();
    }
    if (failure) {
        qCWarning(lcMicrophone).noquote()
            << QStringLiteral("ScreenCaptureManager: Microphone stream released after: %1")
                   .arg(failure->description());
    } else {
        qCInfo(lcMicrophone) << "ScreenCaptureManager: Microphone stream stopped successfully";
    }
    // Released: no block can add to the partial piece any more.
    co_return session->pieces->takeRest();
}

void MicrophoneCapture::drop() {
    // The member is cleared before the release, so anything called from within it already sees
    // nothing held.
    if (const std::shared_ptr<Session> session = std::exchange(m_session, nullptr)) {
        session->stream->release();
    }
}

} // namespace host
