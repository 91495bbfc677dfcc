/*
 * Pairs each kind of summary failure with the text shown to the user. The network and
 * authentication factories carry a fixed text; the other three take theirs from the caller, who
 * knows the detail.
 */
#include "app/services/AISummaryException.h"

QString aiSummaryErrorTypeText(AISummaryErrorType type) {
    switch (type) {
    case AISummaryErrorType::network:
        return QStringLiteral("AISummaryErrorType.network");
    case AISummaryErrorType::authentication:
        return QStringLiteral("AISummaryErrorType.authentication");
    case AISummaryErrorType::textTooShort:
        return QStringLiteral("AISummaryErrorType.textTooShort");
    case AISummaryErrorType::server:
        return QStringLiteral("AISummaryErrorType.server");
    case AISummaryErrorType::unknown:
        return QStringLiteral("AISummaryErrorType.unknown");
    }
    // Reached only by a value outside the enumerators, such as a cast integer. The switch has no
    // default, so a compiler can warn when a new kind has no text.
    return {};
}

// The text is kept twice: in the base class, so that what() serves handlers that know only
// std::exception, and as a QString for display.
AISummaryException::AISummaryException(AISummaryErrorType type, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_type(type)
    , m_message(message) {}

AISummaryException AISummaryException::network() {
    return {AISummaryErrorType::network, QStringLiteral("网络连接失败，请检查网络设置")};
}

AISummaryException AISummaryException::authentication() {
    return {AISummaryErrorType::authentication, QStringLiteral("认证失败，请重新登录")};
}

AISummaryException AISummaryException::textTooShort(const QString& message) {
    return {AISummaryErrorType::textTooShort, message};
}

AISummaryException AISummaryException::server(const QString& message) {
    return {AISummaryErrorType::server, message};
}

AISummaryException AISummaryException::unknown(const QString& message) {
    return {AISummaryErrorType::unknown, message};
}

QString AISummaryException::toString() const {
    // The two-argument arg() fills both places in one pass, so a "%1" inside the message stays as
    // it is.
    return QStringLiteral("AISummaryException(type: %1, message: %2)")
        .arg(aiSummaryErrorTypeText(m_type), m_message);
}
