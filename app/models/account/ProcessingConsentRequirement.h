#pragma once

#include "app/models/account/ProcessingPurpose.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <optional>

// What the service currently asks the account to accept for one purpose.
struct ProcessingConsentRequirement {
    ProcessingPurpose purpose = ProcessingPurpose::realtimeAudio;
    QString policyVersion;
    QString policyUrl;
    QString providerSetVersion;
    QString region;
    QStringList providers;
    std::optional<QString> acceptedConsentId; // present when already accepted

    static ProcessingConsentRequirement fromJson(const nlohmann::json& reply);

    bool operator==(const ProcessingConsentRequirement&) const = default;
};
