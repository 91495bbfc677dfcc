#include "app/core/database/CaptionSegmentRecord.h"

#include <QHash>

std::size_t CaptionSegmentRecord::hash() const {
    std::size_t seed = qHash(sessionKey);
    seed = qHash(segmentKey, seed);
    seed = qHash(ordinal, seed);
    return qHash(payload, seed);
}

QString CaptionSegmentRecord::toString() const {
    // The key's NUL characters are shown escaped so the text form stays readable.
    QString key = segmentKey;
    key.replace(QChar(u'\0'), QStringLiteral("\\0"));
    return QStringLiteral("CaptionSegmentRecord(sessionKey: %1, segmentKey: %2, ordinal: %3, "
                          "payload: %4)")
        .arg(sessionKey, key, QString::number(ordinal), payload);
}
