#pragma once

#include "host/platform/CaptureBackend.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

namespace host {

class AudioPieceGatherer;

// The system-audio recordings of the capture engine: each one made gathers its converted audio
// into pieces on the capture thread and posts them to the main thread. At a move to a new
// default output the replaced recording runs on until its successor's first audio, which ends
// it where the successor's audio begins, so nothing is lost or heard twice. Pieces of any
// recording but the held one and the one it replaced are dropped on arrival. Main thread only.
class SystemAudioRecordings : public QObject {
    Q_OBJECT
public:
    using AudioHandler = std::function<void(const QByteArray& pcm)>;
    using FailureHandlerFactory =
        std::function<CaptureStream::FailureHandler(const std::shared_ptr<CaptureStream>&)>;

    // The audio of one recording: its number and what gathers it.
    struct Audio {
        std::uint64_t recording = 0;
        std::shared_ptr<AudioPieceGatherer> pieces;
    };

    SystemAudioRecordings(CaptureBackend& backend, FailureHandlerFactory failureHandlerFor,
                          QObject* parent = nullptr);
    // Lets go of the held recording and of the one it replaced.
    ~SystemAudioRecordings() override;

    // A new, unstarted recording numbered in `recording`; null when the server made none.
    // With `followsHeld`, its first audio ends the held recording's. Throws NativeError.
    std::shared_ptr<CaptureStream> make(const StreamRequest& request, std::uint64_t& recording,
                                        bool followsHeld);
    // `stream`, made as `recording`, becomes the held recording.
    void hold(std::shared_ptr<CaptureStream> stream, const StreamRequest& request,
              std::uint64_t recording);
    // A successor becomes the held recording; the one it replaced runs on until the
    // successor's audio comes.
    void takeOver(std::shared_ptr<CaptureStream> stream, const StreamRequest& request,
                  std::uint64_t recording);
    // Forgets the held stream; its audio stays as it is.
    void dropHeld() { m_held.reset(); }

    const std::shared_ptr<CaptureStream>& held() const { return m_held; }
    const StreamRequest& heldRequest() const { return m_heldRequest; }
    Audio heldAudio() const { return {m_heldRecording, m_heldPieces}; }
    bool holds(const std::shared_ptr<CaptureStream>& stream) const {
        return stream && stream == m_held;
    }
    bool isRetiring(const std::shared_ptr<CaptureStream>& stream) const {
        return stream && stream == m_retiring.stream;
    }
    // A held recording or one that was replaced still runs.
    bool holdsAny() const { return m_held || m_retiring.stream; }

    // Lets go of the recording a successor replaced, ending its audio.
    void releaseRetiring();
    // Posts what `audio` still holds, behind every whole piece posted before.
    void flushRest(const Audio& audio);
    // Ends a recording's audio: what it gathered is posted, and no successor cuts it any more.
    void endAudio(const Audio& audio);

    // Runs as a piece of `recording` reaches the main thread, before it is looked at: the first
    // audio of a successor takes over there.
    std::function<void(std::uint64_t recording)> onArrival;
    // Gets every piece of the held recording and of the one it replaced, in order.
    AudioHandler onAudio;

private:
    void deliver(std::uint64_t recording, const QByteArray& piece);

    CaptureBackend& m_backend;
    FailureHandlerFactory m_failureHandlerFor;
    std::shared_ptr<CaptureStream> m_held;
    StreamRequest m_heldRequest;
    std::uint64_t m_heldRecording = 0;
    std::uint64_t m_lastRecording = 0;
    // The gatherers of the held recording and of the newest one made (a successor's).
    std::shared_ptr<AudioPieceGatherer> m_heldPieces;
    std::shared_ptr<AudioPieceGatherer> m_newestPieces;
    // The recording its successor took over from: it runs on until the successor's audio
    // comes, which ends it, so that its audio reaches up to where the successor's begins.
    struct Retiring {
        std::shared_ptr<CaptureStream> stream;
        std::uint64_t recording = 0;
        std::shared_ptr<AudioPieceGatherer> pieces;
    };
    Retiring m_retiring;
};

} // namespace host
