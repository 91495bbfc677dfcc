#pragma once

#include <QString>

#include <stdexcept>

// A web page that could not be opened. The message is shown to the user; its text form is
// "Exception: " followed by the message, which callers put into their snack bars.
class UrlLauncherException : public std::runtime_error {
public:
    explicit UrlLauncherException(QString message)
        : std::runtime_error(message.toStdString())
        , m_message(std::move(message)) {}

    const QString& message() const { return m_message; }
    QString toString() const { return QStringLiteral("Exception: ") + m_message; }

private:
    QString m_message;
};
