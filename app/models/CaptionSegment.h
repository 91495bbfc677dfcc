#pragma once

#include "app/models/CaptionKind.h"
#include "app/models/CaptionStatus.h"

#include <QString>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One snapshot of a caption segment as the realtime service delivers it: a recognised
// stretch of speech or its translation, resent with a growing revision until settled.
class CaptionSegment {
public:
    CaptionSegment(QString id, CaptionKind kind, qint64 epoch, QString audioSource, qint64 revision,
                   QString text, CaptionStatus status, std::optional<QString> sourceSegmentId,
                   std::optional<QString> itemId, std::optional<QString> previousItemId,
                   std::optional<QString> responseId, std::optional<QString> language,
                   std::optional<qint64> speakerId, std::optional<QString> speakerKey);

    const QString& id() const { return m_id; }
    CaptionKind kind() const { return m_kind; }
    qint64 epoch() const { return m_epoch; }
    const QString& audioSource() const { return m_audioSource; }
    qint64 revision() const { return m_revision; }
    const QString& text() const { return m_text; }
    CaptionStatus status() const { return m_status; }
    const std::optional<QString>& sourceSegmentId() const { return m_sourceSegmentId; }
    const std::optional<QString>& itemId() const { return m_itemId; }
    const std::optional<QString>& previousItemId() const { return m_previousItemId; }
    const std::optional<QString>& responseId() const { return m_responseId; }
    const std::optional<QString>& language() const { return m_language; }
    const std::optional<qint64>& speakerId() const { return m_speakerId; }
    const std::optional<QString>& speakerKey() const { return m_speakerKey; }

    // Epoch in decimal, NUL, audio source, NUL, id: the identity across revisions.
    QString key() const;
    // The same form for any epoch, audio source and id (the reducer indexes translations so).
    static QString makeKey(qint64 epoch, const QString& audioSource, const QString& id);

    // The stored JSON form: exactly fourteen keys in field order, nulls written.
    nlohmann::ordered_json toJson() const;
    // Throws toolkit::FormatError for a missing or mistyped key and std::invalid_argument for
    // an unknown kind or status; never repairs a payload.
    template <typename Json> static CaptionSegment fromJson(const Json& map);

    // Keeps this settled segment's identity, text and status; takes the newer revision and
    // every metadata field that is set in `newer`.
    CaptionSegment mergeMetadata(const CaptionSegment& newer) const;
    CaptionSegment withStatus(CaptionStatus status) const;

private:
    QString m_id;
    CaptionKind m_kind;
    qint64 m_epoch;
    QString m_audioSource;
    qint64 m_revision;
    QString m_text;
    CaptionStatus m_status;
    std::optional<QString> m_sourceSegmentId;
    std::optional<QString> m_itemId;
    std::optional<QString> m_previousItemId;
    std::optional<QString> m_responseId;
    std::optional<QString> m_language;
    std::optional<qint64> m_speakerId;
    std::optional<QString> m_speakerKey;
};
