#pragma once

#include <QCborValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace toolkit {

// A broken contract of outside data: a message or reply lacks a field or has the wrong type.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A broken local invariant.
class StateError : public std::runtime_error {
public:
    explicit StateError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A wait that ran out; the work it waited for may still be running.
class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(const QString& message = QStringLiteral("Timed out"))
        : std::runtime_error(message.toStdString()) {}
};

// A failure that crossed a channel: a code, an optional message and optional details.
class ChannelError : public std::runtime_error {
public:
    ChannelError(QString code, std::optional<QString> message = std::nullopt,
                 QCborValue details = {})
        : std::runtime_error(code.toStdString()), m_code(std::move(code)),
          m_message(std::move(message)), m_details(std::move(details)) {}

    const QString& code() const { return m_code; }
    const std::optional<QString>& message() const { return m_message; }
    const QCborValue& details() const { return m_details; }

private:
    QString m_code;
    std::optional<QString> m_message;
    QCborValue m_details;
};

// The other side has no handler for the channel, or does not know the method.
class MissingPluginError : public std::runtime_error {
public:
    explicit MissingPluginError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

} // namespace toolkit
