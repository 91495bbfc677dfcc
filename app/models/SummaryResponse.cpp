/*
 * Writes a summary response as a short line of type, length and time, or as full JSON.
 */
#include "app/models/SummaryResponse.h"

#include "app/models/SummaryRequest.h"

QString SummaryResponse::toString() const {
    return QStringLiteral("SummaryResponse(type: %1, length: %2, time: %3ms)")
        .arg(summaryTypeText(type))
        .arg(summaryLength)
        .arg(processingTimeMs);
}

nlohmann::ordered_json SummaryResponse::toJson() const {
    nlohmann::ordered_json json;
    // Only the JSON carries the summary itself; toString leaves it out.
    json["summary"] = summary.toStdString();
    json["summary_type"] = summaryTypeWireName(type).toStdString();
    json["original_length"] = originalLength;
    json["summary_length"] = summaryLength;
    json["processing_time_ms"] = processingTimeMs;
    json["usage_info"] = usageInfo;
    return json;
}
