#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

// A one-time code the service mailed; the reply's expiry must parse and is not kept.
struct AccountDeletionEmailOtpChallenge {
    QString challengeId;

    static AccountDeletionEmailOtpChallenge fromJson(const nlohmann::json& reply);
};
