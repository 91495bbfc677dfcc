#pragma once

#include <QString>

#include <optional>

// What data leaves the machine for; each member has its wire string.
enum class ProcessingPurpose { realtimeAudio, aiSummary };

namespace processingpurpose {

QString wireString(ProcessingPurpose purpose);
std::optional<ProcessingPurpose> fromWireString(const QString& wire);

} // namespace processingpurpose
