/*
 * Turns a JSON list of message envelopes into a list of JSON values, checking the shape of each
 * entry on the way, so a bad entry ends in an exception and not in a shortened list.
 */
#include "tools/orvanta-local-service/LocalCaptions.h"

#include <QFile>

namespace localcaptions {

QList<nlohmann::json> parseCaptions(const QByteArray& json) {
    // With parser exceptions off, malformed or empty input gives a discarded value, which is not
    // an array, so the check below also catches syntax errors.
    const auto list =
        nlohmann::json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (!list.is_array()) {
        throw CaptionsFileError("the captions file is not a JSON list");
    }
    QList<nlohmann::json> messages;
    // Entries are counted from 0: a bad second entry is reported as entry 1.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& entry = list[i];
        if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string() ||
            !entry.contains("data") || !entry["data"].is_object()) {
            throw CaptionsFileError("captions entry " + std::to_string(i) +
                                    " is not a {\"type\", \"data\"} message");
        }
        messages.append(entry);
    }
    return messages;
}

QList<nlohmann::json> readCaptionsFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw CaptionsFileError("cannot read the captions file: " +
                                file.errorString().toStdString());
    }
    return parseCaptions(file.readAll());
}

} // namespace localcaptions
