/*
 * Turns request lines arriving on one descriptor into storage operations and writes a reply line
 * for each to another. The notifier wakes readInput, which cuts complete lines out of m_buffer and
 * starts answer for each one that decodes. That coroutine awaits the storage, hands the reply to
 * send and then calls settle. There m_running and m_inputClosed together decide whether to finish,
 * restart the idle timer or keep waiting.
 */
#include "toolkit/plugins/secure_storage/KeychainHelperServer.h"

#include "toolkit/async/SharedFuture.h"

#include <QLoggingCategory>

#include <cerrno>
#include <unistd.h>

namespace toolkit {

namespace {

Q_LOGGING_CATEGORY(lcKeychainHelper, "orvanta.toolkit.keychain")

// Longer than any request line the program sends; more without a line break is no request.
constexpr qsizetype kLineLimit = 1 << 20;

} // namespace

KeychainHelperServer::KeychainHelperServer(SecureStorage& storage, int inputFd, int outputFd,
                                           std::chrono::milliseconds idleExit)
    : m_storage(storage)
    , m_inputFd(inputFd)
    , m_outputFd(outputFd)
    , m_input(inputFd, QSocketNotifier::Read) {
    connect(&m_input, &QSocketNotifier::activated, this, &KeychainHelperServer::readInput);
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleExit);
    connect(&m_idle, &QTimer::timeout, this, &KeychainHelperServer::finished);
    m_idle.start();
}

void KeychainHelperServer::readInput() {
    char chunk[4096];
    const ssize_t count = ::read(m_inputFd, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (count <= 0) {
        // A closed pipe stays readable, so an enabled notifier would keep firing. Answers still
        // running hold back the end; the last of them reaches it through its own settle.
        m_input.setEnabled(false);
        m_inputClosed = true;
        settle();
        return;
    }
    m_buffer.append(chunk, count);
    qsizetype end = 0;
    // One read may bring several lines or part of one: "A\nB\nC" runs this loop twice and leaves
    // "C" for the next read to complete.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (auto request = KeychainRequest::decode(line)) {
            // Counted before the task starts, because an operation that ends without suspending
            // lowers the count again inside fromTask.
            ++m_running;
            m_idle.stop();
            SharedFuture<>::fromTask(answer(std::move(*request)));
        } else {
            qCWarning(lcKeychainHelper) << "Keychain helper: a line that is no request";
        }
    }
    // Measured after the complete lines are gone, so only an unfinished tail counts against the
    // limit.
    if (m_buffer.size() > kLineLimit) {
        qCWarning(lcKeychainHelper) << "Keychain helper: an endless line";
        m_buffer.clear();
    }
}

QCoro::Task<> KeychainHelperServer::answer(KeychainRequest request) {
    KeychainReply reply{request.id, std::nullopt, std::nullopt, {}};
    // A failed operation becomes a reply too, so the count below is lowered and the requester
    // hears the reason.
    try {
        switch (request.operation) {
        case KeychainRequest::Operation::read:
            reply.value = co_await m_storage.read(request.key);
            break;
        case KeychainRequest::Operation::write:
            co_await m_storage.write(request.key, request.value);
            break;
        case KeychainRequest::Operation::remove:
            co_await m_storage.remove(request.key);
            break;
        }
    } catch (const SecureStorageError& error) {
        reply.failure = error.reason();
        reply.message = QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        reply.failure = SecureStorageError::Reason::failed;
        reply.message = QString::fromUtf8(error.what());
    }
    // The reply goes out before the count drops; otherwise settle could announce the end with this
    // answer still unwritten.
    send(reply);
    --m_running;
    settle();
}

void KeychainHelperServer::send(const KeychainReply& reply) {
    const QByteArray line = reply.encode();
    qsizetype written = 0;
    // A pipe may take only part of the line, so each round continues from the first unwritten
    // byte.
    while (written < line.size()) {
        const ssize_t count = ::write(m_outputFd, line.constData() + written,
                                      static_cast<size_t>(line.size() - written));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // The program is gone: nobody is left to answer.
            m_inputClosed = true;
            return;
        }
        written += count;
    }
}

void KeychainHelperServer::settle() {
    if (m_running > 0) {
        return;
    }
    if (m_inputClosed) {
        Q_EMIT finished();
    } else {
        m_idle.start();
    }
}

} // namespace toolkit
