#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace toolkit {

// A failure of the platform keychain (locked, unavailable, refused, timed out). An absent entry
// is not a failure: reads answer nothing for it and deletes succeed.
class SecureStorageError : public std::runtime_error {
public:
    explicit SecureStorageError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// The keychain: private text entries of this application, by key.
class SecureStorage {
public:
    virtual ~SecureStorage() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

} // namespace toolkit
