/*
 * Packs a caption segment into few allocations, reads its parts back as views, and converts it to
 * and from JSON. The constructor lays out key and text in one string and the optional texts in a
 * second, recording offsets; the getters cut shared parts out by those offsets. The body is const
 * once built, so mergeMetadata and withStatus copy it, change the copy and wrap it in a new
 * segment. The offsets and strings of a body belong together and must change together.
 */
#include "app/models/CaptionSegment.h"

#include "toolkit/core/Errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace {

// A text at its own size: one read from UTF-8 keeps room for as many characters as it had
// bytes, three times what a line of Chinese needs, for as long as the session holds it. (The
// other texts of a segment are copied into allocations of its own, at their size.)
QString fitted(QString text) {
    // Squeezing reallocates, so a text that already fits is left alone.
    if (text.capacity() > text.size()) {
        text.squeeze();
    }
    return text;
}

// The language: absent stays null; a present one is never null, so an empty one stays apart
// from absent.
QString heldText(std::optional<QString>&& value) {
    if (!value) {
        return {};
    }
    // A default-constructed QString inside a set optional is null too; it becomes a non-null empty
    // text here because null is how the body marks absence.
    return value->isNull() ? QStringLiteral("") : fitted(std::move(*value));
}

// `size` characters of `whole` from `from` on, sharing its text: no copy of their own.
QString sharedPart(const QString& whole, qsizetype from, qsizetype size) {
    // Copying the data pointer takes a reference, so the whole allocation lives as long as any
    // part of it. Nothing checks the range: it may run past the size of `whole`, as text() needs,
    // but must stay inside the allocation.
    QString::DataPointer part = whole.data_ptr();
    part.setBegin(part.data() + from);
    part.size = size;
    return QString(std::move(part));
}

// Epoch in decimal, NUL, audio source, NUL, id; then, when `text` is given, NUL and the text.
// One allocation: long sessions form these by the hundred thousand.
QString keyAndText(qint64 epoch, const QString& audioSource, const QString& id,
                   const QString* text) {
    // A qint64 takes at most 20 characters, sign included, so the conversion always fits.
    char digits[24];
    const char* digitsEnd = std::to_chars(digits, digits + sizeof digits, epoch).ptr;
    // The 2 counts the NULs around the audio source. Epoch 7, source "mic" and id "ab" give 1 + 3
    // + 2 + 2 = 8; with the text "hi" the whole is 8 + 2 + 1 = 11.
    const qsizetype keySize =
        static_cast<qsizetype>(digitsEnd - digits) + audioSource.size() + id.size() + 2;
    QString whole(keySize + (text ? text->size() + 1 : 0), Qt::Uninitialized);
    QChar* out = whole.data();
    for (const char* digit = digits; digit != digitsEnd; ++digit) {
        *out++ = QLatin1Char(*digit);
    }
    *out++ = QChar(u'\0');
    out = std::copy(audioSource.cbegin(), audioSource.cend(), out);
    *out++ = QChar(u'\0');
    out = std::copy(id.cbegin(), id.cend(), out);
    if (text) {
        *out++ = QChar(u'\0');
        std::copy(text->cbegin(), text->cend(), out);
    }
    return whole;
}

} // namespace

// The key, the id (its end) and the text share one allocation; each part is followed by a NUL
// within it, as a text of its own would be.
CaptionSegment::CaptionSegment(QString id, CaptionKind kind, qint64 epoch, QString audioSource,
                               qint64 revision, QString text, CaptionStatus status,
                               std::optional<QString> sourceSegmentId,
                               std::optional<QString> itemId, std::optional<QString> previousItemId,
                               std::optional<QString> responseId, std::optional<QString> language,
                               std::optional<qint64> speakerId, std::optional<QString> speakerKey) {
    const QString whole = keyAndText(epoch, audioSource, id, &text);
    // The digit count of the epoch is not handed back, so the key's size is found from the end.
    // For epoch 7, "mic", "ab" and "hi" that is 11 - 2 - 1 = 8, the id starts at 8 - 2 = 6 and the
    // audio source at 6 - 1 - 3 = 2.
    const qsizetype keySize = whole.size() - text.size() - 1;
    Body body;
    body.key = sharedPart(whole, 0, keySize);
    body.idStart = static_cast<qint32>(keySize - id.size());
    body.audioSourceStart = body.idStart - 1 - static_cast<qint32>(audioSource.size());
    body.textSize = static_cast<qint32>(text.size());
    body.language = heldText(std::move(language));
    body.epoch = epoch;
    body.revision = revision;
    // An absent id is held as 0, which is also a possible id; only the flag tells them apart.
    body.speakerId = speakerId.value_or(0);
    body.hasSpeakerId = speakerId.has_value();
    body.kind = static_cast<std::uint8_t>(kind);
    body.status = static_cast<std::uint8_t>(status);
    // The order must match MetadataField. All five have the same type, so a swap would compile and
    // put texts under the wrong field.
    holdMetadata(body, {sourceSegmentId, itemId, previousItemId, responseId, speakerKey});
    m_body = std::make_shared<const Body>(std::move(body));
}

// Copied at their size into one allocation, a NUL between one and the next; the last one ends
// with the allocation's own NUL.
void CaptionSegment::holdMetadata(Body& body, const Metadata& values) {
    qsizetype total = 0;
    bool any = false;
    for (const auto& value : values) {
        if (value) {
            total += value->size() + 1;
            any = true;
        }
    }
    // Always a fresh string, since a copied body still shares its metadata with the original. The
    // values may be views into the old string; their references keep it alive while it is copied.
    // The size is one less than the total because the last NUL is the string's own: "a" as item id
    // and "sp1" as speaker key give 2 + 4 - 1 = 5, with starts -1, 0, -1, -1, 2.
    body.metadata = any ? QString(total - 1, Qt::Uninitialized) : QString();
    QChar* out = any ? body.metadata.data() : nullptr;
    for (std::size_t field = 0; field < values.size(); ++field) {
        const auto& value = values[field];
        if (!value) {
            body.starts[field] = -1;
            continue;
        }
        body.starts[field] = static_cast<qint32>(out - body.metadata.constData());
        out = std::copy(value->cbegin(), value->cend(), out);
        // At the end the last set text has been written and its terminator is already there. An
        // empty last text starts exactly at the end and reads back with size 0, still set.
        if (out != body.metadata.constEnd()) {
            *out++ = QChar(u'\0');
        }
    }
}

// The returned text holds on to the whole allocation, caption text included, for as long as it is
// kept.
QString CaptionSegment::id() const {
    const QString& key = m_body->key;
    return sharedPart(key, m_body->idStart, key.size() - m_body->idStart);
}

QString CaptionSegment::audioSource() const {
    return sharedPart(m_body->key, m_body->audioSourceStart,
                      m_body->idStart - 1 - m_body->audioSourceStart);
}

QString CaptionSegment::text() const {
    // Starts one past the key's end, beyond its NUL. This works only on a key cut from the
    // constructor's allocation; a body must never be given one from makeKey, which has no text
    // behind it.
    return sharedPart(m_body->key, m_body->key.size() + 1, m_body->textSize);
}

std::optional<QString> CaptionSegment::metadata(MetadataField field) const {
    const auto& starts = m_body->starts;
    const qint32 start = starts[field];
    if (start < 0) {
        return std::nullopt;
    }
    qsizetype end = m_body->metadata.size();
    // Absent fields have no place in the string, so the search skips to the next set one. With
    // starts -1, 0, -1, -1, 2 the item id begins at 0 and ends at 2 - 1 = 1.
    for (std::size_t next = static_cast<std::size_t>(field) + 1; next < starts.size(); ++next) {
        if (starts[next] >= 0) {
            end = starts[next] - 1;
            break;
        }
    }
    return sharedPart(m_body->metadata, start, end - start);
}

CaptionSegment::Metadata CaptionSegment::allMetadata() const {
    Metadata values;
    for (std::size_t field = 0; field < values.size(); ++field) {
        values[field] = metadata(static_cast<MetadataField>(field));
    }
    return values;
}

std::optional<QString> CaptionSegment::language() const {
    return m_body->language.isNull() ? std::nullopt : std::optional<QString>(m_body->language);
}

QString CaptionSegment::makeKey(qint64 epoch, const QString& audioSource, const QString& id) {
    // Uses the same routine as the constructor, so the result equals key() of a segment with these
    // three values.
    return keyAndText(epoch, audioSource, id, nullptr);
}

namespace {

nlohmann::ordered_json jsonText(const QString& value) {
    return value.toStdString();
}

nlohmann::ordered_json optionalText(const std::optional<QString>& value) {
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}

// Checks presence only. A JSON null passes here and is refused by the callers' type checks.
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
    // The parser holds non-negative integers as unsigned. Without the range check
    // 9223372036854775808 would turn negative in the cast; it is refused instead.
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
    // Absent and null read alike, which lets the nulls written by toJson come back as unset. An
    // empty string stays set.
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
    // Null must be caught first, because requiredInteger refuses it as a wrong type.
    if (it == map.end() || it->is_null()) {
        return std::nullopt;
    }
    return requiredInteger(map, name);
}

} // namespace

nlohmann::ordered_json CaptionSegment::toJson() const {
    // The ordered type keeps insertion order, so the order of the assignments below is the order
    // of the keys written.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = jsonText(id());
    json["kind"] = captionKindName(kind()).toStdString();
    json["epoch"] = m_body->epoch;
    json["audioSource"] = jsonText(audioSource());
    json["revision"] = m_body->revision;
    json["text"] = jsonText(text());
    json["status"] = captionStatusName(status()).toStdString();
    json["sourceSegmentId"] = optionalText(sourceSegmentId());
    json["itemId"] = optionalText(itemId());
    json["previousItemId"] = optionalText(previousItemId());
    json["responseId"] = optionalText(responseId());
    json["language"] = optionalText(language());
    json["speakerId"] = m_body->hasSpeakerId ? nlohmann::ordered_json(m_body->speakerId) : nullptr;
    json["speakerKey"] = optionalText(speakerKey());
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
    // Names are resolved after every field has been read, so a payload with both a mistyped field
    // and an unknown kind reports the FormatError.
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

// The template is defined in this source file, so other files can link only against the JSON types
// instantiated here.
template CaptionSegment CaptionSegment::fromJson<nlohmann::json>(const nlohmann::json&);
template CaptionSegment
CaptionSegment::fromJson<nlohmann::ordered_json>(const nlohmann::ordered_json&);

CaptionSegment CaptionSegment::mergeMetadata(const CaptionSegment& newer) const {
    const Body& own = *m_body;
    const Body& other = *newer.m_body;
    // Copies the offsets and shares the strings by reference, so the key and caption text are not
    // duplicated.
    Body merged = own;
    merged.revision = other.revision;
    Metadata values = allMetadata();
    const Metadata newerValues = newer.allMetadata();
    bool changed = false;
    for (std::size_t field = 0; field < values.size(); ++field) {
        if (newerValues[field]) {
            values[field] = newerValues[field];
            changed = true;
        }
    }
    // When the newer segment sets none of these fields, the merged body goes on sharing the
    // existing metadata string.
    if (changed) {
        holdMetadata(merged, values);
    }
    // Tests for null, not empty: an empty language in the newer segment replaces this one's.
    merged.language = other.language.isNull() ? own.language : other.language;
    if (other.hasSpeakerId) {
        merged.speakerId = other.speakerId;
        merged.hasSpeakerId = true;
    }
    return CaptionSegment(std::make_shared<const Body>(std::move(merged)));
}

CaptionSegment CaptionSegment::withStatus(CaptionStatus status) const {
    // Other holders may share the body, so the status changes in a copy; they keep seeing the old
    // one.
    Body changed = *m_body;
    changed.status = static_cast<std::uint8_t>(status);
    return CaptionSegment(std::make_shared<const Body>(std::move(changed)));
}
