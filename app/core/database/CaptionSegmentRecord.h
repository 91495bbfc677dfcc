#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>

// One stored caption segment (a row of caption_segments): its key holds NUL characters.
struct CaptionSegmentRecord {
    QString sessionKey;
    QString segmentKey;
    qint64 ordinal = 0;
    QString payload;

    friend bool operator==(const CaptionSegmentRecord&, const CaptionSegmentRecord&) = default;
    std::size_t hash() const;
    QString toString() const;
};
