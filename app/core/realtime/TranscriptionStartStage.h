#pragma once

#include <QString>

// Where in the start pipeline of a live session a failure happened, in pipeline order.
enum class TranscriptionStartStage {
    eligibility,
    consent,
    lease,
    connection,
    backend,
    capture,
    history
};

// The member name ("lease").
QString transcriptionStartStageName(TranscriptionStartStage stage);
// Diagnostics: "TranscriptionStartStage.lease".
QString toString(TranscriptionStartStage stage);
