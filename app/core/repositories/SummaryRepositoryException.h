#pragma once

#include <QString>

#include <stdexcept>

// The one error of SummaryRepository; its text form is "SummaryRepositoryException: " and
// the message.
class SummaryRepositoryException : public std::runtime_error {
public:
    explicit SummaryRepositoryException(const QString& message);
    const QString& message() const { return m_message; }
    QString toString() const;

private:
    QString m_message;
};
