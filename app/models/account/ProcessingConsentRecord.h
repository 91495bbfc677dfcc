#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

// A decision on a consent; the wire string is the member name.
enum class ProcessingConsentDecision { granted, declined, withdrawn };

QString processingConsentDecisionName(ProcessingConsentDecision decision);

// What the service recorded.
struct ProcessingConsentRecord {
    ProcessingConsentDecision decision = ProcessingConsentDecision::declined;

    // Needs a known "decision" and a string "consent_id" (not kept).
    static ProcessingConsentRecord fromJson(const nlohmann::json& reply);
};
