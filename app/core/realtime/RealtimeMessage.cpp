/*
 * Holds a received frame as either a JSON value or raw bytes and reads the envelope from it. Text
 * that is too large or does not parse becomes a raw frame instead of an error. A raw frame leaves
 * the JSON value null, so the readers find no members in it and answer empty, none or false
 * without testing for it.
 */
#include "app/core/realtime/RealtimeMessage.h"

namespace {

// The result points into the given object and is valid only while that object lives unchanged.
const nlohmann::json* realtimeMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The type test comes first because get<bool>() throws on other types. The text "true" and the
// number 1 both count as false.
bool realtimeIsTrue(const nlohmann::json* value) {
    return value && value->is_boolean() && value->get<bool>();
}

} // namespace

RealtimeMessage RealtimeMessage::fromText(const QByteArray& utf8) {
    // A frame of exactly 1048576 bytes is still parsed; one byte more is kept raw.
    if (utf8.size() > kMaxFrameBytes) {
        return fromBinary(utf8);
    }
    auto value = toolkit::BoundedJson::parse(utf8);
    if (value.is_discarded()) {
        return fromBinary(utf8);
    }
    return fromJson(std::move(value));
}

RealtimeMessage RealtimeMessage::fromBinary(const QByteArray& bytes) {
    RealtimeMessage message;
    // Setting this, even to empty bytes, is what makes isJson() false.
    message.m_raw = bytes;
    return message;
}

RealtimeMessage RealtimeMessage::fromJson(nlohmann::json value) {
    RealtimeMessage message;
    message.m_value = std::move(value);
    return message;
}

QString RealtimeMessage::type() const {
    const auto* type = realtimeMember(m_value, "type");
    if (!type || !type->is_string()) {
        return {};
    }
    return QString::fromStdString(type->get_ref<const std::string&>());
}

// Points into this message, so it must not be kept after the message is destroyed or assigned to.
const nlohmann::json* RealtimeMessage::data() const {
    const auto* data = realtimeMember(m_value, "data");
    return data && data->is_object() ? data : nullptr;
}

bool RealtimeMessage::isTerminalError() const {
    const auto* body = data();
    return body && type() == QStringLiteral("error") &&
           realtimeIsTrue(realtimeMember(*body, "terminal"));
}

bool RealtimeMessage::isSegmentSkippedWarning() const {
    const auto* body = data();
    return body && type() == QStringLiteral("warning") &&
           realtimeIsTrue(realtimeMember(*body, "segment_skipped"));
}

std::optional<QString> RealtimeMessage::securityEvent() const {
    const auto* body = data();
    if (!body || type() != QStringLiteral("security_event")) {
        return std::nullopt;
    }
    const auto* event = realtimeMember(*body, "event");
    if (!event || !event->is_string()) {
        return std::nullopt;
    }
    const QString name = QString::fromStdString(event->get_ref<const std::string&>());
    if (name == QStringLiteral("realtime_lease_replaced") ||
        name == QStringLiteral("session_expired") ||
        name == QStringLiteral("processing_consent_withdrawn")) {
        return name;
    }
    // Other event names are dropped here, so a caller that gets a value has one of the three
    // above.
    return std::nullopt;
}
