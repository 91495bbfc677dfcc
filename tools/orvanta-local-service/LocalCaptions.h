#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

// The realtime messages the local stand-in service sends after each started task: a JSON list
// of {"type": text, "data": object} objects, sent as they stand.
namespace localcaptions {

class CaptionsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws CaptionsFileError naming the entry that is not a message envelope.
QList<nlohmann::json> parseCaptions(const QByteArray& json);
QList<nlohmann::json> readCaptionsFile(const QString& path);

} // namespace localcaptions
