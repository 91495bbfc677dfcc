#pragma once

#include "host/platform/CaptureBackend.h"
#include "host/platform/NativeError.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>

namespace host {

// Following the default output: a successor recording starts on the new output's monitor
// while the held one goes on, and takes over with its first audio. The recording it follows
// for is reached through `Recorder`. Main thread only.
class DefaultOutputFollower : public QObject {
    Q_OBJECT
public:
    // What the follower needs of the engine that holds the system-audio recording.
    class Recorder {
    public:
        virtual ~Recorder() = default;
        // A recording runs that may move: started, and no stop in flight.
        virtual bool mayFollow() const = 0;
        virtual bool isStopping() const = 0;
        virtual std::shared_ptr<CaptureStream> heldStream() const = 0;
        virtual const StreamRequest& heldRequest() const = 0;
        // A new, unstarted recording with its handlers set; null when none can be made.
        // Throws NativeError.
        virtual std::shared_ptr<CaptureStream> createRecording(const StreamRequest& request,
                                                               std::uint64_t& recording) = 0;
        // The successor becomes the held recording.
        virtual void takeOver(std::shared_ptr<CaptureStream> stream, const StreamRequest& request,
                              std::uint64_t recording) = 0;
        // The held recording ended with `error` and nothing took over.
        virtual void endHeld(const NativeError& error) = 0;
        // A round of following ended.
        virtual void followingEnded() = 0;
    };

    DefaultOutputFollower(CaptureBackend& backend, Recorder& recorder,
                          std::chrono::milliseconds startBound, QObject* parent = nullptr);
    ~DefaultOutputFollower() override;

    // Looks up the default output and moves to it; a call while a move runs asks for one more.
    void follow();
    // No further round; the successor, if any, is dropped.
    void cancel();

    bool hasSuccessor() const { return m_successor != nullptr; }
    bool isSuccessor(const std::shared_ptr<CaptureStream>& stream) const {
        return stream && stream == m_successor;
    }
    bool isSuccessorRecording(std::uint64_t recording) const {
        return m_successor && recording == m_successorRecording;
    }
    const StreamRequest& successorRequest() const { return m_successorRequest; }

    // The successor, if any, becomes the held recording.
    void handOver();
    void dropSuccessor();

private:
    QCoro::Task<void> followLoop();
    QCoro::Task<void> moveToDefaultOutput();

    CaptureBackend& m_backend;
    Recorder& m_recorder;
    std::chrono::milliseconds m_startBound;
    std::shared_ptr<CaptureStream> m_successor;
    StreamRequest m_successorRequest;
    std::uint64_t m_successorRecording = 0;
    bool m_following = false;
    bool m_followAgain = false;
};

} // namespace host
