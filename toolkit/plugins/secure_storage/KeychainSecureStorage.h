#pragma once

#include "toolkit/plugins/secure_storage/SecureStorage.h"

#include <chrono>

namespace toolkit {

// The desktop's Secret Service through qtkeychain. Never falls back to a plain-text file: with
// no Secret Service every operation fails. A locked collection may ask the user to unlock it,
// so each operation is bounded.
class KeychainSecureStorage final : public SecureStorage {
public:
    static inline const QString kDefaultService = QStringLiteral("com.orvanta.app");
    static constexpr std::chrono::seconds kOperationTimeout{30};

    explicit KeychainSecureStorage(QString service = kDefaultService,
                                   std::chrono::milliseconds timeout = kOperationTimeout);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
};

} // namespace toolkit
