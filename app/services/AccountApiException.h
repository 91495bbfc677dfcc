#pragma once

#include <QString>

#include <stdexcept>

// A refusal of the account service, or a rule of the client, as a machine code: the service's
// "error" value, "HTTP_" + status when it gave none, or a code the client makes
// ("ACCOUNT_DELETION_DISABLED", "CONSENT_NOT_GRANTED", ...).
class AccountApiException : public std::runtime_error {
public:
    explicit AccountApiException(QString code)
        : std::runtime_error(QStringLiteral("AccountApiException(%1)").arg(code).toStdString())
        , error(std::move(code)) {}

    QString error;
};
