/*
 * Plays a keychain over a hash, with the coroutine operations consulting the scripted faults
 * before they touch the entries. Each call is counted first, even one that then fails. A write
 * passes through the hold, the failure check, the log and the distortion, in that order.
 */
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"

namespace toolkit {

namespace {
const QString kAnyKey;
}

bool InMemorySecureStorage::fails(Operation operation, const QString& key) const {
    // An operation fails when its set holds either this key or kAnyKey.
    const auto set = m_failing.value(operation);
    return set.contains(key) || set.contains(kAnyKey);
}

QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(QString key) {
    ++m_counts[Operation::read];
    if (fails(Operation::read, key)) {
        throw SecureStorageError(QStringLiteral("Scripted keychain read failure"), m_failureReason);
    }
    co_return value(key);
}

QCoro::Task<void> InMemorySecureStorage::write(QString key, QString value) {
    ++m_counts[Operation::write];
    if (m_hold) {
        ++m_heldCount;
        // The future is taken into a local because releaseWrites() empties m_hold while this write
        // is waiting.
        auto gate = m_hold->future();
        co_await gate;
        --m_heldCount;
    }
    // Checked after the wait, so a failure scripted during the hold still hits the held write. A
    // failed write is not logged; a distorted one is.
    if (fails(Operation::write, key)) {
        throw SecureStorageError(QStringLiteral("Scripted keychain write failure"),
                                 m_failureReason);
    }
    m_writeLog.append(key);
    if (const auto it = m_distortions.constFind(key); it != m_distortions.constEnd()) {
        // An empty distortion stores nothing and leaves any earlier entry in place, yet the write
        // succeeds.
        if (*it) {
            m_entries.insert(key, **it);
        }
        co_return;
    }
    m_entries.insert(key, value);
}

QCoro::Task<void> InMemorySecureStorage::remove(QString key) {
    ++m_counts[Operation::remove];
    if (fails(Operation::remove, key)) {
        throw SecureStorageError(QStringLiteral("Scripted keychain delete failure"),
                                 m_failureReason);
    }
    if (!m_deleteIgnored.contains(key)) {
        m_entries.remove(key);
    }
    // With no other co_await or co_return here, this makes the function a coroutine, so its
    // exception reaches the caller through the task.
    co_return;
}

std::optional<QString> InMemorySecureStorage::value(const QString& key) const {
    const auto it = m_entries.constFind(key);
    return it == m_entries.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void InMemorySecureStorage::setFailing(Operation operation, const QString& key, bool failing) {
    if (failing) {
        m_failing[operation].insert(key);
    } else {
        m_failing[operation].remove(key);
    }
}

void InMemorySecureStorage::setWriteDistortion(const QString& key, std::optional<QString> stored) {
    m_distortions.insert(key, std::move(stored));
}

void InMemorySecureStorage::setDeleteIgnored(const QString& key, bool ignored) {
    if (ignored) {
        m_deleteIgnored.insert(key);
    } else {
        m_deleteIgnored.remove(key);
    }
}

void InMemorySecureStorage::holdWrites() {
    if (!m_hold) {
        m_hold.emplace();
    }
}

void InMemorySecureStorage::releaseWrites() {
    if (m_hold) {
        auto hold = *m_hold;
        // Emptied before the promise is completed, so a holdWrites() made by code that resumes
        // then starts a new hold.
        m_hold.reset();
        hold.setValue();
    }
}

} // namespace toolkit
