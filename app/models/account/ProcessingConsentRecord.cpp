/*
 * Names consent decisions and reads the recorded one from a reply. The reader compares the text
 * with each name in turn, so the spellings live only in processingConsentDecisionName.
 */
#include "app/models/account/ProcessingConsentRecord.h"

#include "app/models/account/JsonRead.h"
#include "toolkit/core/Errors.h"

#include <nlohmann/json.hpp>

QString processingConsentDecisionName(ProcessingConsentDecision decision) {
    switch (decision) {
    case ProcessingConsentDecision::granted:
        return QStringLiteral("granted");
    case ProcessingConsentDecision::declined:
        return QStringLiteral("declined");
    case ProcessingConsentDecision::withdrawn:
        return QStringLiteral("withdrawn");
    }
    // Reached only by a value outside the enum, which gets a null string.
    return {};
}

ProcessingConsentRecord ProcessingConsentRecord::fromJson(const nlohmann::json& reply) {
    const QString decision = jsonread::requireString(reply, "decision");
    // Checked but not stored: a record without an id is refused even when its decision is known.
    jsonread::requireString(reply, "consent_id");
    // A new decision must be listed here as well as in the switch, or replies carrying it throw.
    for (const auto member :
         {ProcessingConsentDecision::granted, ProcessingConsentDecision::declined,
          ProcessingConsentDecision::withdrawn}) {
        if (processingConsentDecisionName(member) == decision) {
            return ProcessingConsentRecord{member};
        }
    }
    throw toolkit::FormatError(QStringLiteral("Unknown consent decision"));
}
