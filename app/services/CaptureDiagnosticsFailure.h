#pragma once

#include <QString>

#include <stdexcept>

// A capture-diagnostics read that failed, with the update client's code: "CANCELLED",
// "ENGINE_NOT_LINKED", "TIMEOUT", a known host code, "NATIVE_OPERATION_FAILED" or
// "INVALID_NATIVE_RESPONSE".
class CaptureDiagnosticsFailure : public std::runtime_error {
public:
    explicit CaptureDiagnosticsFailure(QString code)
        : std::runtime_error(code.toStdString())
        , m_code(std::move(code)) {}
    const QString& code() const { return m_code; }

private:
    QString m_code;
};
