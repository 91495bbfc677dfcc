/*
 * Reads what the service asks the account to accept. The first bad field throws, so a requirement
 * is returned complete or not at all.
 */
#include "app/models/account/ProcessingConsentRequirement.h"

#include "app/models/account/JsonRead.h"
#include "toolkit/core/Errors.h"

#include <nlohmann/json.hpp>

ProcessingConsentRequirement ProcessingConsentRequirement::fromJson(const nlohmann::json& reply) {
    ProcessingConsentRequirement requirement;
    const auto purpose =
        processingpurpose::fromWireString(jsonread::requireString(reply, "purpose"));
    // fromWireString reports an unknown purpose as none, so it is turned into the FormatError that
    // the other fields raise.
    if (!purpose) {
        throw toolkit::FormatError(QStringLiteral("Unknown consent purpose"));
    }
    requirement.purpose = *purpose;
    requirement.policyVersion = jsonread::requireString(reply, "policy_version");
    requirement.policyUrl = jsonread::requireString(reply, "policy_url");
    requirement.providerSetVersion = jsonread::requireString(reply, "provider_set_version");
    requirement.region = jsonread::requireString(reply, "region");
    // The key must be present, though its list may be empty.
    requirement.providers = jsonread::requireStringList(reply, "providers");
    // Absent or null means not yet accepted.
    requirement.acceptedConsentId = jsonread::optionalString(reply, "accepted_consent_id");
    return requirement;
}
