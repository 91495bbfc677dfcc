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
    enum class Reason {
        failed,
        // No keyring service answers: none is installed or running.
        unavailable,
        // The keyring is there but did not open: locked, or its unlock was refused or left
        // unanswered.
        locked,
    };

    explicit SecureStorageError(const QString& message, Reason reason = Reason::failed)
        : std::runtime_error(message.toStdString())
        , m_reason(reason) {}

    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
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
