#pragma once

#include <QString>

#include <stdexcept>

// A failed Google sign-in: the wire error code and an English message. Neither carries a
// token or an authorization code.
class DesktopGoogleAuthException : public std::runtime_error {
public:
    DesktopGoogleAuthException(QString code, QString message)
        : std::runtime_error((QStringLiteral("DesktopGoogleAuthException(") + code +
                              QStringLiteral("): ") + message)
                                 .toStdString())
        , m_code(std::move(code))
        , m_message(std::move(message)) {}

    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};
