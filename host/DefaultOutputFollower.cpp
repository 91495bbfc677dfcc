/*
 * Moves a running recording to another output's monitor: it looks up the outputs, starts a
 * successor beside the held stream and hands it over. follow() runs one loop at a time, and
 * m_followAgain remembers requests that arrive meanwhile. The recorder, cancel() or the destructor
 * may change things during a co_await, so the code checks its own existence and the streams again
 * afterwards.
 */
#include "host/DefaultOutputFollower.h"

#include "host/HostLog.h"
#include "host/StreamStep.h"

#include <QPointer>

#include <optional>
#include <vector>

namespace {
constexpr auto lcManager = &host::log::captureManager;
} // namespace

namespace host {

DefaultOutputFollower::DefaultOutputFollower(CaptureBackend& backend, Recorder& recorder,
                                             std::chrono::milliseconds startBound, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_recorder(recorder)
    , m_startBound(startBound) {}

// A coroutine still suspended finds its QPointer null when it resumes, and returns without
// touching members.
DefaultOutputFollower::~DefaultOutputFollower() {
    dropSuccessor();
}

void DefaultOutputFollower::follow() {
    // Only a running recording moves; a start or a stop in flight finishes first.
    if (!m_recorder.mayFollow()) {
        return;
    }
    if (m_following) {
        // Three calls during one move set the same flag and give one more round, not three.
        m_followAgain = true;
        return;
    }
    // Runs on by itself; it throws nothing.
    followLoop();
}

// Does not interrupt the coroutine: one waiting for a start finds that m_successor no longer
// matches and hands nothing over.
void DefaultOutputFollower::cancel() {
    m_followAgain = false;
    dropSuccessor();
}

QCoro::Task<void> DefaultOutputFollower::followLoop() {
    QPointer<DefaultOutputFollower> self(this);
    m_following = true;
    do {
        // Cleared before the move, so that a follow() arriving during it is kept for the loop
        // condition.
        m_followAgain = false;
        co_await moveToDefaultOutput();
        if (!self) {
            co_return;
        }
    } while (m_followAgain && m_recorder.heldStream() && !m_recorder.isStopping());
    // Cleared before the callback, so that a follow() made from there starts a new loop instead of
    // setting a flag that is no longer read.
    m_following = false;
    m_recorder.followingEnded();
}

QCoro::Task<void> DefaultOutputFollower::moveToDefaultOutput() {
    QPointer<DefaultOutputFollower> self(this);
    // Kept as the reference for the check after the lookup; holding it also keeps its address from
    // being reused by another stream.
    const std::shared_ptr<CaptureStream> held = m_recorder.heldStream();
    if (!held || m_recorder.isStopping()) {
        co_return;
    }
    std::vector<CaptureOutput> outputs;
    try {
        outputs = co_await m_backend.enumerateOutputs();
    } catch (const NativeError& error) {
        qCWarning(lcManager).noquote()
            << QStringLiteral("ScreenCaptureManager: No default output: %1")
                   .arg(error.description());
    }
    // self is tested first because the rest reads members. A failed lookup leaves outputs empty
    // and ends the round here too.
    if (!self || m_recorder.heldStream() != held || m_recorder.isStopping() || outputs.empty() ||
        outputs.front().monitorSource.isEmpty() ||
        outputs.front().monitorSource == m_recorder.heldRequest().source) {
        co_return;
    }
    // Always another output's monitor, never whatever source the server would pick.
    StreamRequest request = m_recorder.heldRequest();
    request.source = outputs.front().monitorSource;
    std::shared_ptr<CaptureStream> successor;
    std::uint64_t recording = 0;
    try {
        successor = m_recorder.createRecording(request, recording);
    } catch (const NativeError& error) {
        qCWarning(lcManager).noquote()
            << QStringLiteral("ScreenCaptureManager: No stream on %1: %2")
                   .arg(request.source, error.description());
    }
    if (!successor) {
        co_return;
    }
    qCInfo(lcManager).noquote()
        << QStringLiteral("ScreenCaptureManager: Default output is now %1; recording %2")
               .arg(outputs.front().name, request.source);
    dropSuccessor();
    m_successor = successor;
    m_successorRequest = request;
    m_successorRecording = recording;
    const std::optional<NativeError> failure = co_await awaitStreamStep(
        successor->start(), m_startBound, QStringLiteral("Timed out starting the capture stream"));
    if (!self) {
        co_return;
    }
    // If handOver() already ran during the wait, m_successor is empty and a good start leaves
    // nothing to do.
    if (m_successor == successor) {
        if (failure) {
            qCWarning(lcManager).noquote()
                << QStringLiteral("ScreenCaptureManager: Could not record %1: %2")
                       .arg(request.source, failure->description());
            dropSuccessor();
        } else {
            handOver();
        }
    } else if (m_recorder.heldStream() == successor && failure) {
        // It took over (the old output went) but never started.
        m_recorder.endHeld(*failure);
    }
}

void DefaultOutputFollower::handOver() {
    // Emptied before takeOver(), so hasSuccessor() is false during that call and a second
    // handOver() does nothing.
    std::shared_ptr<CaptureStream> successor = std::exchange(m_successor, nullptr);
    if (successor) {
        m_recorder.takeOver(std::move(successor), m_successorRequest, m_successorRecording);
    }
}

void DefaultOutputFollower::dropSuccessor() {
    if (std::shared_ptr<CaptureStream> successor = std::exchange(m_successor, nullptr)) {
        successor->release();
    }
}

} // namespace host
