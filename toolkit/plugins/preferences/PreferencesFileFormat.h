#pragma once

#include "toolkit/plugins/preferences/Preferences.h"

#include <QByteArray>
#include <QMap>

#include <optional>
#include <string>
#include <variant>

namespace toolkit {

// A stored value the program has no type for (null, an object, an array, a number out of
// range), kept as its JSON text so that rewriting the file carries it over unchanged.
struct UnusedJsonValue {
    std::string text;
    bool operator==(const UnusedJsonValue&) const = default;
};

using StoredPreference = std::variant<Preferences::Value, UnusedJsonValue>;
using StoredPreferences = QMap<QString, StoredPreference>;

// The text of the preferences file: one JSON object whose members are the preferences.
class PreferencesFileFormat {
public:
    // The members of a JSON object text, or nothing when the text is not one.
    static std::optional<StoredPreferences> parse(const QByteArray& text);
    // A JSON object text that parse() reads back as `values`. A double must be finite.
    static QByteArray serialize(const StoredPreferences& values);
};

} // namespace toolkit
