/*
 * Holds the message twice: bare for message(), and prefixed as UTF-8 in the base class, which
 * toString() decodes again.
 */
#include "app/core/repositories/SummaryRepositoryException.h"

SummaryRepositoryException::SummaryRepositoryException(const QString& message)
    : std::runtime_error((QStringLiteral("SummaryRepositoryException: ") + message).toStdString())
    , m_message(message) {}

QString SummaryRepositoryException::toString() const {
    return QString::fromUtf8(what());
}
