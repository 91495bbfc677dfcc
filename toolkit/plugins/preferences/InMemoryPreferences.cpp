/*
 * Keeps preferences in a map and checks a flag or a refusal set before acting, so a test can make
 * a chosen call fail. Refusals are held by key, apart from the values, and stay until switched
 * off.
 */
#include "toolkit/plugins/preferences/InMemoryPreferences.h"

namespace toolkit {

void InMemoryPreferences::reload() {
    if (m_reloadFailing) {
        throw PreferencesError(QStringLiteral("Scripted preference store failure"));
    }
}

std::optional<Preferences::Value> InMemoryPreferences::value(const QString& key) const {
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? std::nullopt : std::optional<Value>(*it);
}

bool InMemoryPreferences::setValue(const QString& key, const Value& value) {
    if (m_setRefused.contains(key)) {
        return false;
    }
    m_values.insert(key, value);
    return true;
}

// A refusal is checked before the lookup, so a refused key reports failure even when it is absent;
// otherwise removing an absent key succeeds.
bool InMemoryPreferences::remove(const QString& key) {
    if (m_removeRefused.contains(key)) {
        return false;
    }
    m_values.remove(key);
    return true;
}

void InMemoryPreferences::setSetRefused(const QString& key, bool refused) {
    if (refused) {
        m_setRefused.insert(key);
    } else {
        m_setRefused.remove(key);
    }
}

void InMemoryPreferences::setRemoveRefused(const QString& key, bool refused) {
    if (refused) {
        m_removeRefused.insert(key);
    } else {
        m_removeRefused.remove(key);
    }
}

} // namespace toolkit
