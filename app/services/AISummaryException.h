#pragma once

#include <QString>

#include <stdexcept>

enum class AISummaryErrorType { network, authentication, textTooShort, server, unknown };

// "AISummaryErrorType.network"
QString aiSummaryErrorTypeText(AISummaryErrorType type);

// The one failure of a summary call: a kind and the text shown to the user.
class AISummaryException : public std::runtime_error {
public:
    AISummaryException(AISummaryErrorType type, const QString& message);

    static AISummaryException network();
    static AISummaryException authentication();
    static AISummaryException textTooShort(const QString& message);
    static AISummaryException server(const QString& message);
    static AISummaryException unknown(const QString& message);

    AISummaryErrorType type() const { return m_type; }
    const QString& message() const { return m_message; }
    // "AISummaryException(type: AISummaryErrorType.server, message: ...)"
    QString toString() const;

private:
    AISummaryErrorType m_type;
    QString m_message;
};
