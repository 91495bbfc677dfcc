#pragma once

#include "app/core/realtime/RealtimeStopResult.h"
#include "app/models/CaptionSegment.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The wire contract of the realtime service as the client writes and reads it: the commands,
// the replies that confirm a start and a stop, and the caption segment contract (version 2).
// Stateless.
class RealtimeProtocol {
public:
    static constexpr int kProtocolVersion = 2;
    // Every whole audio frame carries this many bytes: 200 ms of 16 kHz mono s16le.
    static constexpr qsizetype kAudioFrameBytes = 6400;

    static inline const QString kSnapshotError = QStringLiteral("Invalid v2 segment snapshot");
    static inline const QString kSpeakerError = QStringLiteral("Invalid v2 speaker");
    static inline const QString kMetadataError = QStringLiteral("Invalid v2 metadata");

    // {"action":"start","config":config} as UTF-8 text.
    static QByteArray startCommand(const nlohmann::ordered_json& config);
    // {"action":"stop"}.
    static QByteArray stopCommand();

    // A caption segment for "stt" (source) and "translation"; none for any other type.
    // Throws toolkit::FormatError with one of the three messages above when the data breaks
    // the segment contract (the first failing group wins).
    static std::optional<CaptionSegment> decode(const QString& type, const nlohmann::json& data);

    // The started reply confirms readiness: "ready" is the boolean true and
    // "protocol_version" the integer 2.
    static bool isReadyReply(const nlohmann::json& data);
    // The started reply says the session's terminology preset was applied: its
    // "terminology_status" is the text "applied". Any other shape is simply not applied.
    static bool terminologyApplied(const nlohmann::json& data);
    // The stopped reply's result; ("failed", false) whenever the reply breaks its contract.
    static RealtimeStopResult stopResultFrom(const nlohmann::json& data);
};
