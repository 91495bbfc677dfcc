#pragma once

#include "app/services/launch/LaunchJournalFileSystem.h"
#include "app/services/launch/LaunchJournalStorage.h"

#include <QString>

#include <memory>

// The launch journal in one folder: "state.json" written through "state.json.tmp" (flushed,
// then renamed over it), "journal.lock" locked for the length of every transaction, and one
// marker file per consent withdrawal in "withdrawals". Transactions are synchronous on the UI
// thread, so the ones of this process never interleave; the lock keeps out other processes.
class FileLaunchJournalStorage : public LaunchJournalStorage {
public:
    static inline const QString kLockFile = QStringLiteral("journal.lock");
    static inline const QString kStateFile = QStringLiteral("state.json");
    static inline const QString kTempFile = QStringLiteral("state.json.tmp");
    static inline const QString kWithdrawals = QStringLiteral("withdrawals");
    static constexpr const char* kMarkersKey = "_withdrawal_markers";

    FileLaunchJournalStorage(QString folder, std::shared_ptr<LaunchJournalFileSystem> files);

    const QString& folder() const { return m_folder; }

    // Throws LaunchJournalIoError (the lock held elsewhere included) or what `body` throws.
    void transaction(const Body& body) override;
    // Writes a marker named `name` holding "withdrawn", flushed to disk.
    void persistWithdrawal(const QString& name);

private:
    QString path(const QString& name) const;
    nlohmann::json readState();

    QString m_folder;
    std::shared_ptr<LaunchJournalFileSystem> m_files;
};
