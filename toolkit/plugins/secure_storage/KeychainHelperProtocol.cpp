/*
 * Translates keychain requests and replies to and from single lines of JSON. Both encoders build
 * an object and pass it to lineOf(); both decoders start with objectOf(), which checks the JSON
 * and the id, and then check the remaining members. Two tables give the operations and failure
 * reasons their names in both directions. A line that breaks a rule decodes to nothing instead of
 * a partly filled struct.
 */
#include "toolkit/plugins/secure_storage/KeychainHelperProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace toolkit {

namespace {

using Operation = KeychainRequest::Operation;
using Reason = SecureStorageError::Reason;

// These names travel between the processes, so both ends must agree on them. A new enum value
// needs an entry here and a larger array size: without one, nameOf() returns an empty string and
// decoding refuses the line.
constexpr std::array<std::pair<Operation, const char*>, 3> kOperations{{
    {Operation::read, "read"},
    {Operation::write, "write"},
    {Operation::remove, "remove"},
}};
constexpr std::array<std::pair<Reason, const char*>, 3> kReasons{{
    {Reason::failed, "failed"},
    {Reason::unavailable, "unavailable"},
    {Reason::locked, "locked"},
}};

template <typename Enum, std::size_t N>
QString nameOf(const std::array<std::pair<Enum, const char*>, N>& names, Enum value) {
    for (const auto& [candidate, name] : names) {
        if (candidate == value) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

// The match is exact and case-sensitive. Text from a missing or non-string member is empty and
// matches no entry.
template <typename Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, const char*>, N>& names,
                            const QString& text) {
    for (const auto& [value, name] : names) {
        if (text == QLatin1String(name)) {
            return value;
        }
    }
    return std::nullopt;
}

QByteArray lineOf(const QJsonObject& object) {
    // Compact output has no line breaks of its own, so the one added here is the only one and
    // marks the end of the message.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// The object of one line, with its id: a whole number from 1 up, exact in a JSON number.
std::optional<std::pair<QJsonObject, std::uint64_t>> objectOf(const QByteArray& line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // A missing id, or one that is not a number, becomes -1 and fails the range check.
    const double id = object.value(QLatin1String("id")).toDouble(-1);
    // 9007199254740992 is 2 to the power 53, up to which a double holds every whole number
    // exactly. The range is tested before the cast, which would be undefined for a negative or
    // huge value. An id of 1.5 casts to 1, differs and is refused.
    if (id < 1 || id > 9007199254740992.0 ||
        id != static_cast<double>(static_cast<std::uint64_t>(id))) {
        return std::nullopt;
    }
    return std::make_pair(object, static_cast<std::uint64_t>(id));
}

} // namespace

QByteArray KeychainRequest::encode() const {
    QJsonObject object{{QLatin1String("id"), static_cast<double>(id)},
                       {QLatin1String("op"), nameOf(kOperations, operation)},
                       {QLatin1String("key"), key}};
    // Only a write carries a value, since decode() refuses a read or remove that has a string
    // there.
    if (operation == Operation::write) {
        object.insert(QLatin1String("value"), value);
    }
    return lineOf(object);
}

std::optional<KeychainRequest> KeychainRequest::decode(const QByteArray& line) {
    const auto parsed = objectOf(line);
    if (!parsed) {
        return std::nullopt;
    }
    const auto& [object, id] = *parsed;
    const auto operation = valueOf(kOperations, object.value(QLatin1String("op")).toString());
    const QJsonValue key = object.value(QLatin1String("key"));
    const QJsonValue value = object.value(QLatin1String("value"));
    // The last test wants a string value exactly when the operation is a write. An empty value may
    // be written, but an empty key is refused for every operation.
    if (!operation || !key.isString() || key.toString().isEmpty() ||
        (*operation == Operation::write) != value.isString()) {
        return std::nullopt;
    }
    return KeychainRequest{id, *operation, key.toString(), value.toString()};
}

QByteArray KeychainReply::encode() const {
    QJsonObject object{{QLatin1String("id"), static_cast<double>(id)}};
    // A failure takes precedence over a value. With neither set the line holds just the id, as in
    // {"id":7}, which reports a finished write or remove, or a read that found no entry.
    if (failure) {
        object.insert(QLatin1String("error"), nameOf(kReasons, *failure));
        object.insert(QLatin1String("message"), message);
    } else if (value) {
        object.insert(QLatin1String("value"), *value);
    }
    return lineOf(object);
}

std::optional<KeychainReply> KeychainReply::decode(const QByteArray& line) {
    const auto parsed = objectOf(line);
    if (!parsed) {
        return std::nullopt;
    }
    const auto& [object, id] = *parsed;
    KeychainReply reply{id, std::nullopt, std::nullopt, {}};
    const QJsonValue error = object.value(QLatin1String("error"));
    const QJsonValue value = object.value(QLatin1String("value"));
    if (!error.isUndefined()) {
        reply.failure = valueOf(kReasons, error.toString());
        // An unknown reason is refused, and so is a reply with both an error and a value.
        if (!reply.failure || !value.isUndefined()) {
            return std::nullopt;
        }
        reply.message = object.value(QLatin1String("message")).toString();
    } else if (value.isString()) {
        reply.value = value.toString();
    } else if (!value.isUndefined()) {
        // A value that is present but not a string, null included, is refused and not taken for a
        // missing entry.
        return std::nullopt;
    }
    return reply;
}

} // namespace toolkit
