/*
 * Writes the start and stop commands and checks what the service sends back. The small readers at
 * the top turn a missing member or a wrong JSON type into an empty result, so the public methods
 * can test whole groups of fields at once. The two sides differ in how they treat bad data: a
 * broken caption segment throws, while a broken start or stop reply is read as not ready, not
 * applied or failed. No state is kept between calls, so the order of calls does not matter here.
 */
#include "app/core/realtime/RealtimeProtocol.h"

#include "app/core/LanguageSupport.h"
#include "toolkit/core/Errors.h"

#include <QStringList>

#include <limits>

namespace {

const nlohmann::json* protocolMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A JSON integer that fits 64 bits (2.0, "2" and true are not integers).
std::optional<qint64> protocolInteger(const nlohmann::json* value) {
    if (!value || !value->is_number_integer()) {
        return std::nullopt;
    }
    // Unsigned values need their own path, since they can exceed the signed range:
    // 9223372036854775807 is accepted, 9223372036854775808 gives none instead of wrapping to a
    // negative number.
    if (value->is_number_unsigned()) {
        const auto wide = value->get<std::uint64_t>();
        if (wide > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(wide);
    }
    return value->get<qint64>();
}

std::optional<QString> protocolText(const nlohmann::json* value) {
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(value->get_ref<const std::string&>());
}

// Absent or null: none; a text: that text; anything else breaks the contract.
bool protocolOptionalText(const nlohmann::json& data, const char* key,
                          std::optional<QString>& out) {
    // Only the return value tells a broken field from an absent one, as both leave the output
    // empty: null returns true, the number 5 returns false.
    const auto* value = protocolMember(data, key);
    if (!value || value->is_null()) {
        out.reset();
        return true;
    }
    out = protocolText(value);
    return out.has_value();
}

// The audio source as one of its three names' own static text (the segment copies it into
// its key); null for any other name.
QString sharedAudioSourceName(const QString& name) {
    if (name == u"system") {
        return QStringLiteral("system");
    }
    if (name == u"microphone") {
        return QStringLiteral("microphone");
    }
    if (name == u"unknown") {
        return QStringLiteral("unknown");
    }
    // A null string, which decode tests with isNull() to reject the name.
    return {};
}

// A language of the session's tables as the table's own text, shared by every segment in it;
// any other code as it came.
void shareLanguageCode(std::optional<QString>& language) {
    if (!language) {
        return;
    }
    // Assigning the table's QString shares its buffer, so many segments in one language hold one
    // copy of the code. An unlisted code is kept, not rejected.
    for (const QString& code : LanguageSupport::languageCodes()) {
        if (code == *language) {
            language = code;
            return;
        }
    }
}

// Writes compact JSON on one line. Invalid UTF-8 inside a string is replaced by U+FFFD; the
// default handler would throw.
QByteArray protocolDump(const nlohmann::ordered_json& frame) {
    return QByteArray::fromStdString(
        frame.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace

QByteArray RealtimeProtocol::startCommand(const nlohmann::ordered_json& config) {
    // The ordered type keeps insertion order, so "action" is written before "config".
    nlohmann::ordered_json frame;
    frame["action"] = "start";
    frame["config"] = config;
    return protocolDump(frame);
}

QByteArray RealtimeProtocol::stopCommand() {
    nlohmann::ordered_json frame;
    frame["action"] = "stop";
    return protocolDump(frame);
}

std::optional<CaptionSegment> RealtimeProtocol::decode(const QString& type,
                                                       const nlohmann::json& data) {
    CaptionKind kind;
    if (type == QStringLiteral("stt")) {
        kind = CaptionKind::source;
    } else if (type == QStringLiteral("translation")) {
        kind = CaptionKind::translation;
    } else {
        // Leaves before the data is looked at, so a message of another type cannot raise a format
        // error here.
        return std::nullopt;
    }

    const auto id = protocolText(protocolMember(data, "segment_id"));
    const auto text = protocolText(protocolMember(data, "text"));
    const auto revision = protocolInteger(protocolMember(data, "revision"));
    const auto epoch = protocolInteger(protocolMember(data, "epoch"));
    const auto audioSourceName = protocolText(protocolMember(data, "audio_source"));
    const auto statusName = protocolText(protocolMember(data, "status"));
    // A plain value rather than an optional: gcc takes an optional read past this point for
    // one that may be unset.
    const auto statusFound = statusName ? captionStatusFromName(*statusName) : std::nullopt;
    const bool statusKnown = statusFound.has_value();
    // The fallback only gives the variable a value. An unknown status fails the check below and
    // does not reach a segment.
    const CaptionStatus status = statusFound.value_or(CaptionStatus::partial);
    const auto* isFinal = protocolMember(data, "is_final");
    // The order matters: each optional or pointer is tested before it is read. Revisions start at
    // 1 and epochs at 0. The final flag must agree with the status, so "completed" with is_final
    // false is rejected, and so is any other status with is_final true.
    const bool snapshotValid = id && !id->isEmpty() && text && revision && *revision > 0 && epoch &&
                               *epoch >= 0 && audioSourceName &&
                               !sharedAudioSourceName(*audioSourceName).isNull() && statusKnown &&
                               isFinal && isFinal->is_boolean() &&
                               isFinal->get<bool>() == (status == CaptionStatus::completed);
    if (!snapshotValid) {
        throw toolkit::FormatError(kSnapshotError);
    }

    std::optional<qint64> speakerId;
    // Absent and null both mean no speaker. 0 is a valid id, while -1, 1.0 and "1" throw.
    if (const auto* speaker = protocolMember(data, "speaker_id"); speaker && !speaker->is_null()) {
        speakerId = protocolInteger(speaker);
        if (!speakerId || *speakerId < 0) {
            throw toolkit::FormatError(kSpeakerError);
        }
    }

    std::optional<QString> sourceSegmentId, itemId, previousItemId, responseId, language,
        speakerKey;
    // Stops at the first field of a wrong type. Those already filled are dropped with the
    // exception.
    if (!protocolOptionalText(data, "source_segment_id", sourceSegmentId) ||
        !protocolOptionalText(data, "item_id", itemId) ||
        !protocolOptionalText(data, "previous_item_id", previousItemId) ||
        !protocolOptionalText(data, "response_id", responseId) ||
        !protocolOptionalText(data, "language", language) ||
        !protocolOptionalText(data, "speaker_key", speakerKey)) {
        throw toolkit::FormatError(kMetadataError);
    }
    shareLanguageCode(language);

    // Passes the static text for the audio source, not the string decoded from this message. The
    // check above has ruled out a null name.
    return CaptionSegment(*id, kind, *epoch, sharedAudioSourceName(*audioSourceName), *revision,
                          *text, status, std::move(sourceSegmentId), std::move(itemId),
                          std::move(previousItemId), std::move(responseId), std::move(language),
                          speakerId, std::move(speakerKey));
}

bool RealtimeProtocol::isReadyReply(const nlohmann::json& data) {
    const auto* ready = protocolMember(data, "ready");
    const auto version = protocolInteger(protocolMember(data, "protocol_version"));
    // A missing or non-integer version is an empty optional, which equals no number, so it needs
    // no test of its own.
    return ready && ready->is_boolean() && ready->get<bool>() && version == kProtocolVersion;
}

bool RealtimeProtocol::terminologyApplied(const nlohmann::json& data) {
    return protocolText(protocolMember(data, "terminology_status")) == QStringLiteral("applied");
}

RealtimeStopResult RealtimeProtocol::stopResultFrom(const nlohmann::json& data) {
    // The one answer for every broken reply, so callers need not tell a malformed reply from a
    // real failure.
    const RealtimeStopResult failed{QStringLiteral("failed"), false};
    const auto* ack = protocolMember(data, "stop_ack");
    const auto outcome = protocolText(protocolMember(data, "outcome"));
    const auto* tail = protocolMember(data, "tail_complete");
    // The acknowledgement must be true, but tail_complete need only be a boolean, as false is a
    // valid answer.
    if (!ack || !ack->is_boolean() || !ack->get<bool>() || !outcome || !tail ||
        !tail->is_boolean()) {
        return failed;
    }
    static const QStringList outcomes{QStringLiteral("acknowledged"), QStringLiteral("timeout"),
                                      QStringLiteral("disconnected"), QStringLiteral("failed"),
                                      QStringLiteral("already_stopped")};
    if (!outcomes.contains(*outcome)) {
        return failed;
    }
    const bool tailComplete = tail->get<bool>();
    // Only an acknowledged stop can claim a complete tail. "timeout" with false is returned as it
    // is; "timeout" with true contradicts itself and becomes "failed" with false.
    if (tailComplete && *outcome != QStringLiteral("acknowledged")) {
        return failed;
    }
    return {*outcome, tailComplete};
}
