#pragma once

#include "app/models/CaptionKind.h"
#include "app/models/CaptionStatus.h"

#include <QString>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

// One snapshot of a caption segment as the realtime service delivers it: a recognised
// stretch of speech or its translation, resent with a growing revision until settled.
// Unmodifiable, so copies share one body: a long session holds each segment in its reducer,
// its display rows and its pending writes at once.
class CaptionSegment {
public:
    CaptionSegment(QString id, CaptionKind kind, qint64 epoch, QString audioSource, qint64 revision,
                   QString text, CaptionStatus status, std::optional<QString> sourceSegmentId,
                   std::optional<QString> itemId, std::optional<QString> previousItemId,
                   std::optional<QString> responseId, std::optional<QString> language,
                   std::optional<qint64> speakerId, std::optional<QString> speakerKey);

    CaptionSegment(const CaptionSegment&) = default;
    // No move: a moved-from segment would have no body, and copying one costs a count.
    CaptionSegment& operator=(const CaptionSegment&) = default;

    // Parts of the key's allocation, shared rather than copied.
    QString id() const;
    CaptionKind kind() const { return static_cast<CaptionKind>(m_body->kind); }
    qint64 epoch() const { return m_body->epoch; }
    QString audioSource() const;
    qint64 revision() const { return m_body->revision; }
    QString text() const;
    CaptionStatus status() const { return static_cast<CaptionStatus>(m_body->status); }
    std::optional<QString> sourceSegmentId() const { return metadata(kSourceSegmentId); }
    std::optional<QString> itemId() const { return metadata(kItemId); }
    std::optional<QString> previousItemId() const { return metadata(kPreviousItemId); }
    std::optional<QString> responseId() const { return metadata(kResponseId); }
    std::optional<QString> language() const;
    std::optional<qint64> speakerId() const {
        return m_body->hasSpeakerId ? std::optional<qint64>(m_body->speakerId) : std::nullopt;
    }
    std::optional<QString> speakerKey() const { return metadata(kSpeakerKey); }

    // Epoch in decimal, NUL, audio source, NUL, id: the identity across revisions. Formed once
    // per segment and handed on by `withStatus` and `mergeMetadata`, so every holder of a
    // segment and of its later forms shares one text.
    const QString& key() const { return m_body->key; }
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
    enum MetadataField {
        kSourceSegmentId,
        kItemId,
        kPreviousItemId,
        kResponseId,
        kSpeakerKey,
        kMetadataFields
    };
    using Metadata = std::array<std::optional<QString>, kMetadataFields>;

    // Kept small: a long session holds one or two per segment.
    struct Body {
        // Its allocation goes on past its end with a NUL and the text; the audio source and
        // the id are parts of the key. They are read out as views, so a body holds one text
        // object for all four.
        QString key;
        // Null when absent; most often one of a few codes every segment shares.
        QString language;
        // The metadata texts that are set, one after another with a NUL between them.
        QString metadata;
        qint64 epoch = 0;
        qint64 revision = 0;
        qint64 speakerId = 0;
        // Where each metadata text starts in `metadata` (-1: absent); it ends a NUL before the
        // next one that is set, or at the end.
        std::array<qint32, kMetadataFields> starts{};
        // Where the audio source and the id start in `key`; how long the text is.
        qint32 audioSourceStart = 0;
        qint32 idStart = 0;
        qint32 textSize = 0;
        std::uint8_t kind = 0;
        std::uint8_t status = 0;
        bool hasSpeakerId = false;
    };

    explicit CaptionSegment(std::shared_ptr<const Body> body)
        : m_body(std::move(body)) {}

    std::optional<QString> metadata(MetadataField field) const;
    Metadata allMetadata() const;
    static void holdMetadata(Body& body, const Metadata& values);

    // Never null.
    std::shared_ptr<const Body> m_body;
};
