#pragma once

#include <QString>

#include <stdexcept>

// The one failure of the native update client: an upper-snake-case code from the known set,
// or one of the client's own ("NATIVE_OPERATION_FAILED", "INVALID_NATIVE_RESPONSE", ...).
class NativeDesktopUpdateFailure : public std::runtime_error {
public:
    explicit NativeDesktopUpdateFailure(QString code)
        : std::runtime_error(code.toStdString())
        , m_code(std::move(code)) {}

    const QString& code() const { return m_code; }

private:
    QString m_code;
};
