#pragma once

#include <QByteArray>
#include <QString>

#include "toolkit/core/BoundedJson.h"

#include <nlohmann/json.hpp>

#include <optional>

// One frame the realtime service sent, as it travels on the connection's message stream: a
// decoded JSON value, or the raw frame when it is binary, not JSON, nested too deeply or above
// the size cap. Readers act only on objects of the envelope {"type": text, "data": object};
// everything else passes by unread.
class RealtimeMessage {
public:
    // Frames above this size are never parsed (the socket refuses larger messages too).
    static constexpr qsizetype kMaxFrameBytes = 1024 * 1024;
    // Deeper JSON is kept raw: copying or printing it would recurse without bound.
    static constexpr int kMaxNestingDepth = toolkit::BoundedJson::kMaxNestingDepth;

    static RealtimeMessage fromText(const QByteArray& utf8);
    static RealtimeMessage fromBinary(const QByteArray& bytes);
    static RealtimeMessage fromJson(nlohmann::json value);

    bool isJson() const { return m_raw == std::nullopt; }
    // The decoded value (null for a raw frame).
    const nlohmann::json& value() const { return m_value; }
    const std::optional<QByteArray>& raw() const { return m_raw; }

    // The envelope's "type" when the value is an object with a text type; else empty.
    QString type() const;
    // The envelope's "data" when it is an object; else none.
    const nlohmann::json* data() const;

    // An "error" whose data has "terminal" equal to the boolean true.
    bool isTerminalError() const;
    // A "warning" whose data has "segment_skipped" equal to the boolean true.
    bool isSegmentSkippedWarning() const;
    // The "event" of a "security_event" when it is one of the three the client acts on:
    // "realtime_lease_replaced", "session_expired", "processing_consent_withdrawn".
    std::optional<QString> securityEvent() const;

private:
    nlohmann::json m_value;
    std::optional<QByteArray> m_raw;
};
