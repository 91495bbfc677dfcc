#pragma once

#include "host/platform/CaptureBackend.h"
#include "host/platform/NativeError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace host {

class AudioPieceGatherer;
class CapturePermissions;
class SoxrResampler;

// The capture engine's microphone path: asks for the microphone, records the default input
// natively, converts it on the capture thread to the requested rate and channel count and
// gathers it into pieces. Main thread only; the piece handler runs on the capture thread.
class MicrophoneCapture : public QObject {
    Q_OBJECT
public:
    using PieceHandler = std::function<void(QByteArray piece)>;
    using FailureHandlerFactory =
        std::function<CaptureStream::FailureHandler(const std::shared_ptr<CaptureStream>&)>;
    using NativeFailureHandler =
        std::function<void(const QString& stage, const QString& appCode, const NativeError& error)>;

    MicrophoneCapture(CaptureBackend& backend, CapturePermissions& permissions,
                      std::chrono::milliseconds startBound, std::chrono::milliseconds stopBound);
    ~MicrophoneCapture() override;

    bool isHeld() const { return m_session != nullptr; }
    bool holds(const std::shared_ptr<CaptureStream>& stream) const;

    // Completes once the microphone records; fails with ScreenCaptureManager::CaptureFailure.
    // A start that fails once the stream exists leaves it held until stop().
    QCoro::Task<void> start(std::int64_t sampleRate, std::int64_t channelCount,
                            PieceHandler onPiece, FailureHandlerFactory failureHandlerFor);
    // Stops the held stream, reading what the server still held for it, and answers its last
    // partial piece (empty when none). A stop the server refuses or never answers lets go of
    // the stream all the same.
    QCoro::Task<QByteArray> stop();
    // Lets go of the held stream after it ended by itself.
    void drop();

    NativeFailureHandler onNativeFailure;

private:
    // The stream and the converter made for it at start.
    struct Session {
        std::shared_ptr<CaptureStream> stream;
        std::shared_ptr<SoxrResampler> converter;
        std::shared_ptr<AudioPieceGatherer> pieces;
    };

    CaptureBackend& m_backend;
    CapturePermissions& m_permissions;
    std::chrono::milliseconds m_startBound;
    std::chrono::milliseconds m_stopBound;
    std::shared_ptr<Session> m_session;
};

} // namespace host
