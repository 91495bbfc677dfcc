#pragma once

#include "app/models/SummaryType.h"

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

// The service's answer to one summary call, usage object kept as received.
struct SummaryResponse {
    QString summary;
    SummaryType type = SummaryType::basic;
    qint64 originalLength = 0;
    qint64 summaryLength = 0;
    qint64 processingTimeMs = 0;
    nlohmann::json usageInfo = nlohmann::json::object();

    friend bool operator==(const SummaryResponse&, const SummaryResponse&) = default;
    // "SummaryResponse(type: SummaryType.basic, length: 12, time: 340ms)"
    QString toString() const;
    // The reply's six keys, the type as its wire name.
    nlohmann::ordered_json toJson() const;
};
