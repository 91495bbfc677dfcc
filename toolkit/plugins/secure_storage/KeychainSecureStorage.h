#pragma once

#include "toolkit/plugins/secure_storage/SecureStorage.h"

#include <qt6keychain/keychain.h>

#include <chrono>
#include <optional>

namespace toolkit {

// The desktop's Secret Service through qtkeychain. Never falls back to a plain-text file: with
// no Secret Service every operation fails, at once and as `unavailable`, once a bounded probe
// of the session bus has found none (asked again after `kMissingRecheck`, so a keyring started
// later is found). A locked collection may ask the user to unlock it, so each operation is
// bounded; one that runs out fails as `locked`.
class KeychainSecureStorage final : public SecureStorage {
public:
    static inline const QString kDefaultService = QStringLiteral("com.orvanta.app");
    static constexpr std::chrono::seconds kOperationTimeout{30};
    static constexpr std::chrono::seconds kMissingRecheck{10};

    explicit KeychainSecureStorage(QString service = kDefaultService,
                                   std::chrono::milliseconds timeout = kOperationTimeout);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    // Throws `unavailable` when no keyring answers.
    QCoro::Task<void> requireService();
    // The error of a finished job, with what it says about the keyring.
    SecureStorageError failureOf(QKeychain::Error error, const QString& text);
    SecureStorageError timedOut(const char* operation);

    QString m_service;
    std::chrono::milliseconds m_timeout;
    bool m_serviceAnswered = false;
    std::optional<std::chrono::steady_clock::time_point> m_missingUntil;
};

} // namespace toolkit
