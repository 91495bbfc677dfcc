#pragma once

#include "toolkit/plugins/secure_storage/KeychainHelperProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

namespace toolkit {

// The keychain helper's side of its pipes: answers every request line read from `inputFd`
// with what `storage` made of it, written to `outputFd`. Requests run side by side; each
// answer goes out as its operation ends. Finishes once the input has closed and nothing is
// left to answer, or once it has sat `idleExit` with nothing to do.
class KeychainHelperServer final : public QObject {
    Q_OBJECT
public:
    KeychainHelperServer(SecureStorage& storage, int inputFd, int outputFd,
                         std::chrono::milliseconds idleExit);

Q_SIGNALS:
    void finished();

private:
    void readInput();
    QCoro::Task<> answer(KeychainRequest request);
    void send(const KeychainReply& reply);
    void settle();

    SecureStorage& m_storage;
    int m_inputFd;
    int m_outputFd;
    QSocketNotifier m_input;
    QTimer m_idle;
    QByteArray m_buffer;
    int m_running = 0;
    bool m_inputClosed = false;
};

} // namespace toolkit
