#pragma once

#include "tests/fake_service/Recognizer.h"

#include <QObject>

#include <atomic>

namespace fakeservice {

// Runs one task's recogniser on the thread it was moved to: makes it on `open`, feeds it the
// audio queued by `feed` in order, settles the last utterance on `finish`, and frees it when
// the worker is destroyed (on that thread, when the thread ends). Its signals reach the
// socket's thread queued.
class RecognitionWorker : public QObject {
    Q_OBJECT
public:
    explicit RecognitionWorker(RecognizerFactory factory);
    ~RecognitionWorker() override;

    // Any thread: the audio still queued is skipped; the step in progress runs to its end.
    void cancel() { m_cancelled = true; }

public Q_SLOTS:
    void open();
    void feed(const QByteArray& pcm);
    void finish();

Q_SIGNALS:
    void revised(const QString& text);
    void settled(const QString& text);
    void finished();                    // after `finish`: all audio fed before it is done
    void failed(const QString& reason); // the recogniser could not be made or failed

private:
    bool ready() const;

    RecognizerFactory m_factory;
    std::unique_ptr<Recognizer> m_recognizer;
    std::atomic_bool m_cancelled{false};
    bool m_failed = false;
    QByteArray m_oddByte; // a frame may split a sample; its first byte waits here
};

} // namespace fakeservice
