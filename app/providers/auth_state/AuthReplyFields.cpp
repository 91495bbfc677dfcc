/*
 * Turns reply bodies and token payloads into checked values. The field readers share
 * `typedReplyField`, which separates an absent field from one of the wrong type: the former is an
 * empty result, the latter a FormatError. `tokenExpiry` is more lenient and answers a malformed
 * payload with nothing.
 */
#include "app/providers/auth_state/AuthReplyFields.h"

#include "toolkit/core/BoundedJson.h"
#include "toolkit/core/Errors.h"

#include <QStringDecoder>

#include <cmath>

namespace authstate {

namespace {

// Far enough for any real expiry, small enough that microseconds never overflow.
constexpr double kMaxReplySeconds = 253402300799.0; // 9999-12-31T23:59:59Z

// A field's value: nothing when absent or null; a format error when it is not of the type
// `isType` accepts.
template <typename IsType>
const nlohmann::json* typedReplyField(const nlohmann::json& object, const char* key,
                                      IsType isType) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    if (!isType(*it)) {
        throw toolkit::FormatError(
            QStringLiteral("Field \"%1\" has the wrong type").arg(QString::fromLatin1(key)));
    }
    // The pointer leads into `object` and is valid only while that object lives unchanged, so the
    // readers below copy the value out before returning.
    return &*it;
}

} // namespace

std::string utf8(const QString& text) {
    return text.toStdString();
}

// An empty JSON string yields a present but empty QString, so callers that need real text must
// test `isEmpty()` too.
std::optional<QString> stringField(const nlohmann::json& object, const char* key) {
    const auto* field = typedReplyField(object, key, [](const auto& v) { return v.is_string(); });
    if (!field) {
        return std::nullopt;
    }
    return QString::fromStdString(field->get<std::string>());
}

std::optional<double> secondsField(const nlohmann::json& object, const char* key) {
    const auto* field = typedReplyField(object, key, [](const auto& v) { return v.is_number(); });
    if (!field) {
        return std::nullopt;
    }
    const double value = field->get<double>();
    // The limit applies to the magnitude, so negative seconds pass down to the same bound.
    if (!std::isfinite(value) || std::fabs(value) > kMaxReplySeconds) {
        throw toolkit::FormatError(
            QStringLiteral("Field \"%1\" is out of range").arg(QString::fromLatin1(key)));
    }
    return value;
}

std::optional<nlohmann::json> userObject(const nlohmann::json& reply) {
    const auto* field = typedReplyField(reply, "user", [](const auto& v) { return v.is_object(); });
    if (!field) {
        return std::nullopt;
    }
    return *field;
}

nlohmann::json decodeObject(const QByteArray& body) {
    auto json = toolkit::BoundedJson::parse(body);
    // Valid JSON such as an array or a bare number is refused like unparsable text.
    if (json.is_discarded() || !json.is_object()) {
        throw toolkit::FormatError(QStringLiteral("Reply is not a JSON object"));
    }
    return json;
}

// The ordered type writes keys in the order they were inserted.
QByteArray jsonBody(const nlohmann::ordered_json& json) {
    return QByteArray::fromStdString(json.dump());
}

std::optional<Instant> tokenExpiry(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    QByteArray payload = parts.at(1).toLatin1();
    for (const char c : payload) {
        // Padding is refused here as well, so the length arithmetic below counts data characters
        // only. The cast matters because `isalnum` is undefined for negative char values.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) {
            return std::nullopt;
        }
    }
    // One leftover character holds just 6 bits, less than a byte, so no valid encoding has this
    // length. Otherwise padding fills the last group: 6 characters get two '=' and 7 get one.
    if (payload.size() % 4 == 1) {
        return std::nullopt;
    }
    while (payload.size() % 4 != 0) {
        payload.append('=');
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder returns a lazy proxy, and converting it to QString does the decoding. With
    // `auto` here, `hasError()` would be asked before anything was decoded.
    const QString text = decoder(*decoded);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    const auto json = toolkit::BoundedJson::parse(utf8(text));
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    const auto exp = json.find("exp");
    if (exp == json.end() || !exp->is_number()) {
        return std::nullopt;
    }
    const double seconds = exp->get<double>();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxReplySeconds) {
        return std::nullopt;
    }
    // The range check above keeps the cast in bounds: the largest value is about 2.5e17
    // microseconds, against 9.2e18 for qint64. For example, 1700000000.5 becomes 1700000000500000.
    return Iso8601::fromMicroseconds(static_cast<qint64>(std::floor(seconds * 1e6)));
}

} // namespace authstate
