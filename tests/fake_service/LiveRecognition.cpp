/*
 * Runs a RecognitionWorker on its own thread and passes its signals on as its own. Opening,
 * feeding and finishing are queued on the worker's event loop, so they run there one at a time in
 * the order of the calls; only cancelling is called across threads directly.
 */
#include "tests/fake_service/LiveRecognition.h"

#include "tests/fake_service/RecognitionWorker.h"

#include <QMetaObject>
#include <QThread>

namespace fakeservice {

LiveRecognition::LiveRecognition(RecognizerFactory factory, QObject& threadParent)
    : m_thread(new QThread(&threadParent))
    , m_worker(new RecognitionWorker(std::move(factory))) {
    m_thread->setObjectName(QStringLiteral("recognition"));
    m_worker->moveToThread(m_thread);
    // The worker (and with it the recogniser) is freed on its own thread as that thread ends.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &RecognitionWorker::revised, this, &LiveRecognition::revised);
    connect(m_worker, &RecognitionWorker::settled, this, &LiveRecognition::settled);
    connect(m_worker, &RecognitionWorker::finished, this, &LiveRecognition::finished);
    connect(m_worker, &RecognitionWorker::failed, this, &LiveRecognition::failed);
    m_thread->start();
    QMetaObject::invokeMethod(m_worker, &RecognitionWorker::open, Qt::QueuedConnection);
}

LiveRecognition::~LiveRecognition() {
    if (m_worker) {
        // Called directly: if queued, it would wait behind the very audio it has to cancel.
        m_worker->cancel();
    }
    if (m_thread) {
        // The thread object deletes itself once its loop has ended, because a QThread must not be
        // destroyed while it runs.
        connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        m_thread->quit();
    }
}

void LiveRecognition::feed(const QByteArray& pcm) {
    if (m_worker) {
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker.data(), pcm] { worker->feed(pcm); }, Qt::QueuedConnection);
    }
}

void LiveRecognition::finish() {
    if (m_worker) {
        QMetaObject::invokeMethod(m_worker, &RecognitionWorker::finish, Qt::QueuedConnection);
    }
}

void LiveRecognition::waitForThreads(QObject& threadParent) {
    // This also finds threads whose LiveRecognition is already gone, as they stay children of
    // `threadParent` until they are deleted. It blocks until a step in progress returns.
    for (QThread* thread : threadParent.findChildren<QThread*>(Qt::FindDirectChildrenOnly)) {
        thread->quit();
        thread->wait();
    }
}

} // namespace fakeservice
