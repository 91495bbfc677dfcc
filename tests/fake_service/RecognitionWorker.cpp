/*
 * Drives one recogniser through open, feed and finish, and turns its results and exceptions into
 * signals. The first failure is final: m_failed then stops further audio, so failed goes out at
 * most once, while finish still emits finished.
 */
#include "tests/fake_service/RecognitionWorker.h"

#include <stdexcept>

namespace fakeservice {

RecognitionWorker::RecognitionWorker(RecognizerFactory factory)
    : m_factory(std::move(factory)) {}

RecognitionWorker::~RecognitionWorker() = default;

bool RecognitionWorker::ready() const {
    return m_recognizer && !m_failed && !m_cancelled;
}

void RecognitionWorker::open() {
    if (m_recognizer || m_failed || m_cancelled) {
        return;
    }
    try {
        m_recognizer = m_factory();
    } catch (const std::exception& error) {
        m_failed = true;
        Q_EMIT failed(QString::fromUtf8(error.what()));
        return;
    }
    if (!m_recognizer) {
        m_failed = true;
        Q_EMIT failed(QStringLiteral("no recogniser"));
    }
}

void RecognitionWorker::feed(const QByteArray& pcm) {
    if (!ready()) {
        return;
    }
    // Only whole 16-bit samples go on: one byte held plus 4 arriving make 5, so 4 are fed and the
    // last waits for the next frame.
    QByteArray samples = m_oddByte + pcm;
    m_oddByte = samples.size() % 2 != 0 ? samples.right(1) : QByteArray();
    samples.chop(m_oddByte.size());
    if (samples.isEmpty()) {
        return;
    }
    try {
        const Recognizer::Step step = m_recognizer->feed(samples);
        if (step.partial) {
            Q_EMIT revised(*step.partial);
        }
        if (step.settled) {
            Q_EMIT settled(*step.settled);
        }
    } catch (const std::exception& error) {
        m_failed = true;
        Q_EMIT failed(QString::fromUtf8(error.what()));
    }
}

void RecognitionWorker::finish() {
    if (ready()) {
        try {
            if (const auto last = m_recognizer->finish()) {
                Q_EMIT settled(*last);
            }
        } catch (const std::exception& error) {
            m_failed = true;
            Q_EMIT failed(QString::fromUtf8(error.what()));
        }
    }
    // Emitted also when the recogniser failed, was cancelled or was never opened, so a task
    // waiting for its end is answered.
    Q_EMIT finished();
}

} // namespace fakeservice
