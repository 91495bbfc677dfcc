/*
 * Carries each storage operation to a child process as one line and resumes the caller when a line
 * with the same id comes back. The three operations go through call, which files the request in
 * m_waiting, writes it to the process given by helper and awaits its promise for at most m_bound.
 * Answers, a helper that ends and a failed start settle those promises, taking the entries out of
 * the map first. m_buffer belongs to the current process, so it is emptied whenever that process
 * is given up.
 */
#include "toolkit/plugins/secure_storage/KeychainProcessStorage.h"

#include "toolkit/async/WithTimeout.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <vector>

namespace toolkit {

namespace {

Q_LOGGING_CATEGORY(lcKeychainProcess, "orvanta.toolkit.keychain")

// How long an ending helper is given before it is killed.
constexpr int kStopWaitMs = 2'000;

} // namespace

KeychainProcessStorage::KeychainProcessStorage(QString program, QStringList arguments,
                                               std::chrono::milliseconds bound)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments))
    , m_bound(bound) {}

KeychainProcessStorage::~KeychainProcessStorage() {
    // What is still under way is left unanswered: its callers are being torn down too, and an
    // answer now would run them amid that.
    m_waiting.clear();
    if (m_process) {
        // Waiting below can emit finished, which must not reach helperEnded while this object is
        // being destroyed.
        m_process->disconnect(this);
        // Its input closes: the helper finishes what it started and ends.
        m_process->closeWriteChannel();
        // Blocks the thread for up to 2 seconds, and for up to 2 more after a kill.
        if (!m_process->waitForFinished(kStopWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopWaitMs);
        }
    }
}

QString KeychainProcessStorage::defaultProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orvanta-keychain");
}

// Requests are named before they are awaited: g++ 12 destroys a temporary inside a co_await
// twice.
QCoro::Task<std::optional<QString>> KeychainProcessStorage::read(QString key) {
    // The id 0 is only a placeholder: call numbers the request, starting from 1.
    KeychainRequest request{0, KeychainRequest::Operation::read, std::move(key), {}};
    // Failures leave call as exceptions, so an empty value here means that the entry is absent.
    const KeychainReply reply = co_await call(std::move(request));
    co_return reply.value;
}

QCoro::Task<void> KeychainProcessStorage::write(QString key, QString value) {
    KeychainRequest request{0, KeychainRequest::Operation::write, std::move(key), std::move(value)};
    co_await call(std::move(request));
}

QCoro::Task<void> KeychainProcessStorage::remove(QString key) {
    KeychainRequest request{0, KeychainRequest::Operation::remove, std::move(key), {}};
    co_await call(std::move(request));
}

QCoro::Task<KeychainReply> KeychainProcessStorage::call(KeychainRequest request) {
    request.id = m_nextId++;
    const std::uint64_t id = request.id;
    const Waiting waiting{Promise<KeychainReply>(), request.encode()};
    // Filed before the helper is asked for, because a failed start may be reported from inside
    // helper and failAll must find this entry. In that case helper returns null, nothing is
    // written, and the wait below ends with the failure already set.
    m_waiting.emplace(id, waiting);
    if (QProcess* process = helper()) {
        process->write(waiting.line);
    }
    KeychainReply reply;
    // The map holds a copy of this entry, and the wait relies on both copies of the promise
    // settling the same future.
    const SharedFuture<KeychainReply> answered = waiting.answer.future();
    // The storage may be destroyed while this coroutine is suspended; the pointer then reads null
    // and the members are left alone.
    const QPointer<KeychainProcessStorage> self(this);
    try {
        reply = co_await withTimeout(answered, m_bound);
    } catch (const TimeoutError&) {
        // Most likely an unlock prompt nobody answered. A helper that keeps a request that
        // long is not trusted with the next one.
        if (self) {
            // Taken out first, so failAll reports only to the other callers while this one gets
            // its own error below. The helper is discarded before they are told, so an operation
            // begun by one of them starts a new process.
            m_waiting.erase(id);
            discardHelper();
            failAll(QStringLiteral("The keychain helper was ended after a request ran out of "
                                   "time"),
                    SecureStorageError::Reason::locked);
        }
        throw SecureStorageError(QStringLiteral("Keychain helper did not answer in time"),
                                 SecureStorageError::Reason::locked);
    }
    if (reply.failure) {
        throw SecureStorageError(reply.message, *reply.failure);
    }
    co_return reply;
}

QProcess* KeychainProcessStorage::helper() {
    if (m_process) {
        return m_process.get();
    }
    m_process = std::make_unique<QProcess>();
    QProcess* process = m_process.get();
    // Its warnings go where the program's go; its standard output carries the answers.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process, &QProcess::readyReadStandardOutput, this,
            &KeychainProcessStorage::readAnswers);
    // The process is captured so that helperEnded can tell the current helper from one already
    // replaced.
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                helperEnded(process, exitCode, status);
            });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Only a failed start is handled here, since QProcess emits no finished signal for it. A
        // crash does emit one and is dealt with in helperEnded.
        if (error != QProcess::FailedToStart || m_process.get() != process) {
            return;
        }
        const QString message = QStringLiteral("Cannot start the keychain helper %1: %2")
                                    .arg(m_program, process->errorString());
        // This runs inside a signal of the process, so it is freed later from the event loop
        // instead of being deleted on the spot. Releasing it also lets the next operation start a
        // new one.
        m_process.release()->deleteLater();
        m_buffer.clear();
        failAll(message, SecureStorageError::Reason::failed);
    });
    process->start(m_program, m_arguments);
    // Read again from the member, not from the local pointer: a start that failed at once has
    // already released the process, and the result is then null.
    return m_process.get();
}

void KeychainProcessStorage::readAnswers() {
    if (!m_process) {
        return;
    }
    m_buffer.append(m_process->readAllStandardOutput());
    qsizetype end = 0;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const auto reply = KeychainReply::decode(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
        if (!reply) {
            qCWarning(lcKeychainProcess) << "Keychain helper: an answer that is not one";
            continue;
        }
        const auto found = m_waiting.find(reply->id);
        if (found == m_waiting.end()) {
            continue; // its wait has ended already
        }
        // The promise is copied and its entry erased before it is settled, because a caller that
        // resumes may send a new request and change the map.
        Promise<KeychainReply> answer = found->second.answer;
        m_waiting.erase(found);
        answer.setValue(*reply);
    }
}

void KeychainProcessStorage::helperEnded(QProcess* process, int exitCode,
                                         QProcess::ExitStatus status) {
    if (m_process.get() != process) {
        return;
    }
    // Answers written just before the end may still be unread. They are collected while m_process
    // is set, since readAnswers does nothing without it.
    readAnswers();
    m_process.release()->deleteLater();
    m_buffer.clear();
    if (m_waiting.empty()) {
        return;
    }
    // Only an exit with code 0 counts as an idle end worth repeating requests for; a crash or
    // another code fails everything that waits.
    if (status != QProcess::NormalExit || exitCode != 0) {
        failAll(QStringLiteral("The keychain helper ended (%1)")
                    .arg(status == QProcess::NormalExit ? QString::number(exitCode)
                                                        : QStringLiteral("crashed")),
                SecureStorageError::Reason::failed);
        return;
    }
    // It had sat idle and was ending as these were sent: they go to a new one, once. Reads,
    // writes and removals give the same outcome when repeated.
    QByteArray lines;
    std::vector<Promise<KeychainReply>> refused;
    // Sorts what is left by whether it was sent again before. With request 7 already resent and 8
    // not, 7 is refused while 8 is marked and its line kept for the new helper; should that one
    // also exit with 0 unanswered, 8 is refused in turn.
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->second.resent) {
            refused.push_back(it->second.answer);
            it = m_waiting.erase(it);
            continue;
        }
        it->second.resent = true;
        lines += it->second.line;
        ++it;
    }
    // Settled only after the loop, as a resumed caller could change m_waiting under the iterator.
    // The id 0 does no harm, because the promise itself leads to the caller.
    for (auto& answer : refused) {
        answer.setValue(
            KeychainReply{0, std::nullopt, SecureStorageError::Reason::failed,
                          QStringLiteral("The keychain helper ended without answering")});
    }
    if (!lines.isEmpty()) {
        if (QProcess* next = helper()) {
            next->write(lines);
        }
    }
}

void KeychainProcessStorage::discardHelper() {
    if (!m_process) {
        return;
    }
    // Moved out first, so m_process is already null during the wait below, which can block for up
    // to 2 seconds. The process is deleted when this function returns.
    std::unique_ptr<QProcess> process = std::move(m_process);
    m_buffer.clear();
    process->disconnect(this);
    process->kill();
    process->waitForFinished(kStopWaitMs);
}

void KeychainProcessStorage::failAll(const QString& message, SecureStorageError::Reason reason) {
    // The map is emptied before any promise is settled, so requests that resumed callers add go
    // into the new map and are not failed with the old ones.
    auto waiting = std::exchange(m_waiting, {});
    for (auto& [id, entry] : waiting) {
        entry.answer.setValue(KeychainReply{id, std::nullopt, reason, message});
    }
}

} // namespace toolkit
