/*
 * Stores each user's terminology presets as one JSON array in the preferences. Loading and
 * clearing first reload the store, while saving replaces the user's whole list in one write.
 */
#include "app/services/TerminologyStore.h"

#include "toolkit/core/BoundedJson.h"
#include "toolkit/core/Errors.h"
#include "toolkit/plugins/preferences/Preferences.h"

#include <QCryptographicHash>

#include <stdexcept>

TerminologyStore::TerminologyStore(std::shared_ptr<toolkit::Preferences> preferences)
    : m_preferences(std::move(preferences)) {}

// Hex SHA-256 gives 64 characters, so with the 15-character prefix each key has 79, whatever the
// user id contains.
QString TerminologyStore::key(const QString& userId) {
    const QByteArray digest =
        QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256).toHex();
    return kKeyPrefix + QString::fromLatin1(digest);
}

QCoro::Task<QList<TerminologyPreset>> TerminologyStore::load(QString userId) {
    // Another part of the program may have written the store since it was read.
    m_preferences->reload();
    const std::optional<QString> stored = m_preferences->getString(key(userId));
    QList<TerminologyPreset> presets;
    if (!stored) {
        co_return presets;
    }
    const auto json = toolkit::BoundedJson::parseOrdered(stored->toStdString());
    if (!json.is_array()) {
        throw toolkit::FormatError(QStringLiteral("Stored terminology presets are not a list"));
    }
    for (const auto& entry : json) {
        // One entry that fromJson rejects by throwing fails the whole load; no partial list is
        // returned.
        presets.append(TerminologyPreset::fromJson(entry));
    }
    co_return presets;
}

QCoro::Task<void> TerminologyStore::save(QString userId, QList<TerminologyPreset> presets) {
    if (userId.isEmpty()) {
        throw std::invalid_argument("Missing preset owner");
    }
    // The full list is checked and built before the write, so a bad last preset leaves the old
    // value untouched.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TerminologyPreset& preset : presets) {
        // A truthy result from validate means that a problem was found.
        if (preset.validate()) {
            throw std::invalid_argument("Invalid terminology preset");
        }
        list.push_back(preset.toJson());
    }
    // Compact output; invalid UTF-8 is replaced, where the default handler would throw.
    const std::string text =
        list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (!m_preferences->setString(key(userId), QString::fromStdString(text))) {
        throw toolkit::StateError(QStringLiteral("Preset could not be saved"));
    }
    co_return;
}

// Finds entries by prefix because a digest cannot be turned back into a user id. Entries removed
// before a failure stay removed.
QCoro::Task<void> TerminologyStore::clearAll() {
    m_preferences->reload();
    for (const QString& stored : m_preferences->keys()) {
        if (stored.startsWith(kKeyPrefix) && !m_preferences->remove(stored)) {
            throw toolkit::StateError(QStringLiteral("Preset could not be cleared"));
        }
    }
    co_return;
}
