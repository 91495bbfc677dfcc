#pragma once

#include "toolkit/async/SharedFuture.h"
#include "toolkit/plugins/secure_storage/SecureStorage.h"

#include <QHash>
#include <QSet>

namespace toolkit {

// A keychain in memory for tests, with scriptable faults: failing operations, writes whose
// read-back differs, deletes that leave the entry behind, and writes held until released.
class InMemorySecureStorage final : public SecureStorage {
public:
    enum class Operation { read, write, remove };

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // Direct access, without faults or holds.
    std::optional<QString> value(const QString& key) const;
    void setValue(const QString& key, const QString& value) { m_entries.insert(key, value); }
    void erase(const QString& key) { m_entries.remove(key); }
    QStringList keys() const { return m_entries.keys(); }

    // Every `operation` on `key` (any key when empty) fails with SecureStorageError.
    void setFailing(Operation operation, const QString& key, bool failing);
    // The reason those failures give (a missing or locked keyring, or none in particular).
    void setFailureReason(SecureStorageError::Reason reason) { m_failureReason = reason; }
    // A write of `key` succeeds but stores `stored` instead of what was given.
    void setWriteDistortion(const QString& key, std::optional<QString> stored);
    // A delete of `key` reports success but leaves the entry in place.
    void setDeleteIgnored(const QString& key, bool ignored);
    // Writes wait (after storing nothing yet) until released; for ordering tests.
    void holdWrites();
    void releaseWrites();
    int heldWrites() const { return m_heldCount; }

    int count(Operation operation) const { return m_counts.value(operation); }
    // Keys of the writes made, in order.
    const QStringList& writeLog() const { return m_writeLog; }

private:
    bool fails(Operation operation, const QString& key) const;

    QHash<QString, QString> m_entries;
    QHash<Operation, QSet<QString>> m_failing;
    SecureStorageError::Reason m_failureReason = SecureStorageError::Reason::failed;
    QHash<QString, std::optional<QString>> m_distortions;
    QSet<QString> m_deleteIgnored;
    QHash<Operation, int> m_counts;
    QStringList m_writeLog;
    std::optional<Promise<void>> m_hold;
    int m_heldCount = 0;
};

} // namespace toolkit
