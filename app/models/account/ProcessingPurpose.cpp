/*
 * Maps processing purposes to wire strings and back, using wireString for both directions.
 */
#include "app/models/account/ProcessingPurpose.h"

namespace processingpurpose {

QString wireString(ProcessingPurpose purpose) {
    switch (purpose) {
    case ProcessingPurpose::realtimeAudio:
        return QStringLiteral("realtime_audio");
    case ProcessingPurpose::aiSummary:
        return QStringLiteral("ai_summary");
    }
    // Only a value outside the enum gets here.
    return {};
}

std::optional<ProcessingPurpose> fromWireString(const QString& wire) {
    // Add a new purpose here too; otherwise its wire string reads as unknown, which is none and
    // not an exception.
    for (const auto purpose : {ProcessingPurpose::realtimeAudio, ProcessingPurpose::aiSummary}) {
        if (wireString(purpose) == wire) {
            return purpose;
        }
    }
    return std::nullopt;
}

} // namespace processingpurpose
