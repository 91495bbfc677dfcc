#include "app/models/CaptionSegment.h"

#include "toolkit/core/Errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>

CaptionSegment::CaptionSegment(QString id, CaptionKind kind, qint64 epoch, QString audioSource,
                               qint64 revision, QString text, CaptionStatus status,
                               std::optional<QString> sourceSegmentId,
                               std::optional<QString> itemId, std::optional<QString> previousItemId,
                               std::optional<QString> responseId, std::optional<QString> language,
                               std::optional<qint64> speakerId, std::optional<QString> speakerKey)
    : m_id(std::move(id))
    , m_kind(kind)
    , m_epoch(epoch)
    , m_audioSource(std::move(audioSource))
    , m_revision(revision)
    , m_text(std::move(text))
    , m_status(status)
    , m_sourceSegmentId(std::move(sourceSegmentId))
    , m_itemId(std::move(itemId))
    , m_previousItemId(std::move(previousItemId))
    , m_responseId(std::move(responseId))
    , m_language(std::move(language))
    , m_speakerId(speakerId)
    , m_speakerKey(std::move(speakerKey)) {}

QString CaptionSegment::makeKey(qint64 epoch, const QString& audioSource, const QString& id) {
    // Built in one allocation: long sessions form these keys by the hundred thousand.
    char digits[24];
    const char* digitsEnd = std::to_chars(digits, digits + sizeof digits, epoch).ptr;
    QString key(static_cast<qsizetype>(digitsEnd - digits) + audioSource.size() + id.size() + 2,
                Qt::Uninitialized);
    QChar* out = key.data();
    for (const char* digit = digits; digit != digitsEnd; ++digit) {
        *out++ = QLatin1Char(*digit);
    }
    *out++ = QChar(u'\0');
    out = std::copy(audioSource.cbegin(), audioSource.cend(), out);
    *out++ = QChar(u'\0');
    std::copy(id.cbegin(), id.cend(), out);
    return key;
}

QString CaptionSegment::key() const {
    return makeKey(m_epoch, m_audioSource, m_id);
}

namespace {

nlohmann::ordered_json jsonText(const QString& value) {
    return value.toStdString();
}

nlohmann::ordered_json optionalText(const std::optional<QString>& value) {
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}

template <typename Json> const Json& required(const Json& map, const char* name) {
    auto it = map.find(name);
    if (it == map.end()) {
        throw toolkit::FormatError(
            QStringLiteral("Caption segment lacks \"%1\"").arg(QString::fromLatin1(name)));
    }
    return *it;
}

[[noreturn]] void wrongType(const char* name, const char* expected) {
    throw toolkit::FormatError(QStringLiteral("Caption segment field \"%1\" is not %2")
                                   .arg(QString::fromLatin1(name), QString::fromLatin1(expected)));
}

template <typename Json> QString requiredString(const Json& map, const char* name) {
    const auto& value = required(map, name);
    if (!value.is_string()) {
        wrongType(name, "a string");
    }
    return QString::fromStdString(value.template get_ref<const std::string&>());
}

template <typename Json> qint64 requiredInteger(const Json& map, const char* name) {
    const auto& value = required(map, name);
    if (!value.is_number_integer()) {
        wrongType(name, "an integer");
    }
    if (value.is_number_unsigned()) {
        auto unsignedValue = value.template get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            wrongType(name, "a 64-bit integer");
        }
        return static_cast<qint64>(unsignedValue);
    }
    return value.template get<std::int64_t>();
}

template <typename Json> std::optional<QString> optionalString(const Json& map, const char* name) {
    auto it = map.find(name);
    if (it == map.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        wrongType(name, "a string");
    }
    return QString::fromStdString(it->template get_ref<const std::string&>());
}

template <typename Json> std::optional<qint64> optionalInteger(const Json& map, const char* name) {
    auto it = map.find(name);
    if (it == map.end() || it->is_null()) {
        return std::nullopt;
    }
    return requiredInteger(map, name);
}

} // namespace

nlohmann::ordered_json CaptionSegment::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = jsonText(m_id);
    json["kind"] = captionKindName(m_kind).toStdString();
    json["epoch"] = m_epoch;
    json["audioSource"] = jsonText(m_audioSource);
    json["revision"] = m_revision;
    json["text"] = jsonText(m_text);
    json["status"] = captionStatusName(m_status).toStdString();
    json["sourceSegmentId"] = optionalText(m_sourceSegmentId);
    json["itemId"] = optionalText(m_itemId);
    json["previousItemId"] = optionalText(m_previousItemId);
    json["responseId"] = optionalText(m_responseId);
    json["language"] = optionalText(m_language);
    json["speakerId"] = m_speakerId ? nlohmann::ordered_json(*m_speakerId) : nullptr;
    json["speakerKey"] = optionalText(m_speakerKey);
    return json;
}

template <typename Json> CaptionSegment CaptionSegment::fromJson(const Json& map) {
    if (!map.is_object()) {
        throw toolkit::FormatError(QStringLiteral("Caption segment is not a JSON object"));
    }
    auto id = requiredString(map, "id");
    auto kindName = requiredString(map, "kind");
    auto epoch = requiredInteger(map, "epoch");
    auto audioSource = requiredString(map, "audioSource");
    auto revision = requiredInteger(map, "revision");
    auto textValue = requiredString(map, "text");
    auto statusName = requiredString(map, "status");
    auto sourceSegmentId = optionalString(map, "sourceSegmentId");
    auto itemId = optionalString(map, "itemId");
    auto previousItemId = optionalString(map, "previousItemId");
    auto responseId = optionalString(map, "responseId");
    auto language = optionalString(map, "language");
    auto speakerId = optionalInteger(map, "speakerId");
    auto speakerKey = optionalString(map, "speakerKey");
    auto kind = captionKindFromName(kindName);
    if (!kind) {
        throw std::invalid_argument("Unknown caption kind: " + kindName.toStdString());
    }
    auto status = captionStatusFromName(statusName);
    if (!status) {
        throw std::invalid_argument("Unknown caption status: " + statusName.toStdString());
    }
    return CaptionSegment(std::move(id), *kind, epoch, std::move(audioSource), revision,
                          std::move(textValue), *status, std::move(sourceSegmentId),
                          std::move(itemId), std::move(previousItemId), std::move(responseId),
                          std::move(language), speakerId, std::move(speakerKey));
}

template CaptionSegment CaptionSegment::fromJson<nlohmann::json>(const nlohmann::json&);
template CaptionSegment
CaptionSegment::fromJson<nlohmann::ordered_json>(const nlohmann::ordered_json&);

CaptionSegment CaptionSegment::mergeMetadata(const CaptionSegment& newer) const {
    auto pick = [](const auto& newerValue, const auto& ownValue) {
        return newerValue ? newerValue : ownValue;
    };
    return CaptionSegment(
        m_id, m_kind, m_epoch, m_audioSource, newer.m_revision, m_text, m_status,
        pick(newer.m_sourceSegmentId, m_sourceSegmentId), pick(newer.m_itemId, m_itemId),
        pick(newer.m_previousItemId, m_previousItemId), pick(newer.m_responseId, m_responseId),
        pick(newer.m_language, m_language), pick(newer.m_speakerId, m_speakerId),
        pick(newer.m_speakerKey, m_speakerKey));
}

CaptionSegment CaptionSegment::withStatus(CaptionStatus status) const {
    CaptionSegment copy = *this;
    copy.m_status = status;
    return copy;
}
