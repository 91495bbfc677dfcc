/*
 * Converts caption statuses to their stored names and back. The two directions must list the same
 * names, or a segment written by toJson could not be read again by fromJson.
 */
#include "app/models/CaptionStatus.h"

QString captionStatusName(CaptionStatus status) {
    switch (status) {
    case CaptionStatus::partial:
        return QStringLiteral("partial");
    case CaptionStatus::completed:
        return QStringLiteral("completed");
    case CaptionStatus::incomplete:
        return QStringLiteral("incomplete");
    case CaptionStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<CaptionStatus> captionStatusFromName(QStringView name) {
    if (name == u"partial") {
        return CaptionStatus::partial;
    }
    if (name == u"completed") {
        return CaptionStatus::completed;
    }
    if (name == u"incomplete") {
        return CaptionStatus::incomplete;
    }
    if (name == u"failed") {
        return CaptionStatus::failed;
    }
    // Matching is exact, so "Completed" ends here too; CaptionSegment::fromJson turns the empty
    // result into an exception.
    return std::nullopt;
}

QString toString(CaptionStatus status) {
    return QStringLiteral("CaptionStatus.") + captionStatusName(status);
}
