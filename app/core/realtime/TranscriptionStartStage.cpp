/*
 * Turns a start stage into text: one function gives the bare member name, the other puts the type
 * name in front of it.
 */
#include "app/core/realtime/TranscriptionStartStage.h"

QString transcriptionStartStageName(TranscriptionStartStage stage) {
    switch (stage) {
    case TranscriptionStartStage::eligibility:
        return QStringLiteral("eligibility");
    case TranscriptionStartStage::consent:
        return QStringLiteral("consent");
    case TranscriptionStartStage::lease:
        return QStringLiteral("lease");
    case TranscriptionStartStage::connection:
        return QStringLiteral("connection");
    case TranscriptionStartStage::backend:
        return QStringLiteral("backend");
    case TranscriptionStartStage::capture:
        return QStringLiteral("capture");
    case TranscriptionStartStage::history:
        return QStringLiteral("history");
    }
    // Reached only by a value outside the enum, such as one made by a cast; with no default above,
    // compilers can warn about a stage the switch lacks.
    return QStringLiteral("eligibility");
}

QString toString(TranscriptionStartStage stage) {
    return QStringLiteral("TranscriptionStartStage.") + transcriptionStartStageName(stage);
}
