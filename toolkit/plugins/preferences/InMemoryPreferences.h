#pragma once

#include "toolkit/plugins/preferences/Preferences.h"

#include <QMap>
#include <QSet>

namespace toolkit {

// Preferences in memory for tests, with scriptable faults.
class InMemoryPreferences final : public Preferences {
public:
    void reload() override;
    QStringList keys() const override { return m_values.keys(); }
    bool contains(const QString& key) const override { return m_values.contains(key); }
    std::optional<Value> value(const QString& key) const override;
    bool setValue(const QString& key, const Value& value) override;
    bool remove(const QString& key) override;

    // reload() throws PreferencesError.
    void setReloadFailing(bool failing) { m_reloadFailing = failing; }
    // Sets of `key` report failure and change nothing.
    void setSetRefused(const QString& key, bool refused);
    // Removes of `key` report failure and change nothing.
    void setRemoveRefused(const QString& key, bool refused);

private:
    QMap<QString, Value> m_values;
    bool m_reloadFailing = false;
    QSet<QString> m_setRefused;
    QSet<QString> m_removeRefused;
};

} // namespace toolkit
