#pragma once

#include "tests/fake_service/Recognizer.h"

#include <QObject>
#include <QPointer>

class QThread;

namespace fakeservice {

class RecognitionWorker;

// One live task's recogniser on a thread of its own, so that a slow step never holds up the
// socket's thread. The recogniser is made as soon as the task starts; audio is recognised in
// arrival order. Destroying this object cancels the queued audio and lets the thread end after
// the step in progress, freeing the recogniser there; `threadParent` keeps the thread object
// and must wait for its threads (`waitForThreads`) before it goes.
class LiveRecognition : public QObject {
    Q_OBJECT
public:
    LiveRecognition(RecognizerFactory factory, QObject& threadParent);
    ~LiveRecognition() override;

    void feed(const QByteArray& pcm);
    // Ends the audio: `finished` follows the results of everything fed before.
    void finish();

    // Stops and waits for every recognition thread parented to `threadParent`.
    static void waitForThreads(QObject& threadParent);

Q_SIGNALS:
    void revised(const QString& text);
    void settled(const QString& text);
    void finished();
    void failed(const QString& reason);

private:
    QPointer<QThread> m_thread;
    QPointer<RecognitionWorker> m_worker;
};

} // namespace fakeservice
