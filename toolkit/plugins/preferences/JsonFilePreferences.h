#pragma once

#include "toolkit/plugins/preferences/Preferences.h"

#include <QMap>

namespace toolkit {

// Preferences in one JSON file of this application, rewritten whole and atomically on every
// change. A file that cannot be parsed is an error, never silently replaced.
class JsonFilePreferences final : public Preferences {
public:
    // Opens the store at `path` (created on the first write); throws PreferencesError when an
    // existing file cannot be read.
    explicit JsonFilePreferences(QString path);

    // preferences.json in the application's configuration folder.
    static QString defaultPath();

    void reload() override;
    QStringList keys() const override { return m_values.keys(); }
    bool contains(const QString& key) const override { return m_values.contains(key); }
    std::optional<Value> value(const QString& key) const override;
    bool setValue(const QString& key, const Value& value) override;
    bool remove(const QString& key) override;

    const QString& path() const { return m_path; }

private:
    bool save(const QMap<QString, Value>& values) const;

    QString m_path;
    QMap<QString, Value> m_values;
};

} // namespace toolkit
