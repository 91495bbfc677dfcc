#pragma once

#include "app/models/TerminologyPreset.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace toolkit {
class Preferences;
}

// The terminology presets of each user on this device, one preference value per user (a JSON
// array) under a key derived from a digest of the user id. Keeps nothing in memory.
class TerminologyStore {
public:
    static inline const QString kKeyPrefix = QStringLiteral("terminology-v1-");

    explicit TerminologyStore(std::shared_ptr<toolkit::Preferences> preferences);

    // The user's presets in stored order; none stored gives an empty list. Throws
    // toolkit::FormatError for a stored value of the wrong shape, and the store's errors.
    QCoro::Task<QList<TerminologyPreset>> load(QString userId);
    // Replaces the user's presets. Throws std::invalid_argument "Missing preset owner" or
    // "Invalid terminology preset" (nothing written), toolkit::StateError "Preset could not be
    // saved".
    QCoro::Task<void> save(QString userId, QList<TerminologyPreset> presets);
    // Removes every user's presets; throws toolkit::StateError "Preset could not be cleared" at
    // the first removal the store refuses.
    QCoro::Task<void> clearAll();

private:
    static QString key(const QString& userId);

    std::shared_ptr<toolkit::Preferences> m_preferences;
};
