#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// How settled a caption segment is. `incomplete`: cut off before the service settled it.
enum class CaptionStatus { partial, completed, incomplete, failed };

// The stored form: the member name ("partial", "completed", ...).
QString captionStatusName(CaptionStatus status);
std::optional<CaptionStatus> captionStatusFromName(QStringView name);
// Diagnostics only: "CaptionStatus.partial".
QString toString(CaptionStatus status);
