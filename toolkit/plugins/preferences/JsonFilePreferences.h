#pragma once

#include "toolkit/plugins/preferences/Preferences.h"
#include "toolkit/plugins/preferences/PreferencesFileFormat.h"

namespace toolkit {

// Preferences in one JSON file of this application, rewritten whole and atomically on every
// change. Values of types the program does not read are kept through rewrites. A file that
// could not be read is never replaced: writes are refused until it reads again.
class JsonFilePreferences final : public Preferences {
public:
    // Opens the store at `path` (created on the first write). An existing file that cannot be
    // read is moved aside under a dated name beside it and the store starts empty, so a
    // damaged file never keeps the program from starting.
    explicit JsonFilePreferences(QString path);

    // preferences.json in the application's configuration folder.
    static QString defaultPath();

    // Throws PreferencesError when the file cannot be read.
    void reload() override;
    QStringList keys() const override { return m_values.keys(); }
    bool contains(const QString& key) const override { return m_values.contains(key); }
    std::optional<Value> value(const QString& key) const override;
    bool setValue(const QString& key, const Value& value) override;
    bool remove(const QString& key) override;

    const QString& path() const { return m_path; }

private:
    void setUnreadableFileAside(const QString& reason);
    bool save(const StoredPreferences& values) const;

    QString m_path;
    StoredPreferences m_values;
    // False while the file on disk could not be read: a write would replace what was not seen.
    bool m_fileRead = true;
};

} // namespace toolkit
