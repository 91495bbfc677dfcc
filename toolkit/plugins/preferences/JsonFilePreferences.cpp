/*
 * Holds the preferences in memory as a copy of one JSON file and answers reads from that copy.
 * reload() replaces the copy from disk; setValue() and remove() build a changed copy, save it
 * whole and only then adopt it. m_fileRead links the two sides: a failed reload() clears it, and
 * changes are refused until a later reload() succeeds or the file is moved aside. Changes start
 * from the copy, so what others wrote to the file is seen only after reload().
 */
#include "toolkit/plugins/preferences/JsonFilePreferences.h"

#include "toolkit/core/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

Q_LOGGING_CATEGORY(lcJsonFilePreferences, "orvanta.toolkit.preferences")

namespace toolkit {

JsonFilePreferences::JsonFilePreferences(QString path)
    : m_path(std::move(path)) {
    // Only PreferencesError is handled here; reload() has already cleared m_fileRead by the time
    // it throws.
    try {
        reload();
    } catch (const PreferencesError& error) {
        setUnreadableFileAside(QString::fromStdString(error.what()));
    }
}

QString JsonFilePreferences::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/preferences.json");
}

void JsonFilePreferences::reload() {
    const QFileInfo info(m_path);
    // A missing file counts as an empty store that was read, so the first write may create it.
    if (!info.exists()) {
        m_values.clear();
        m_fileRead = true;
        return;
    }
    // Cleared before the checks so that every throw below leaves writes refused. m_values is
    // untouched until parsing succeeds, so after a failed reload the earlier values can still be
    // read.
    m_fileRead = false;
    if (info.isDir()) {
        throw PreferencesError(QStringLiteral("Preferences file is a folder"));
    }
    // A FIFO, device or socket in the file's place is refused before it is opened for
    // reading, which could wait for ever.
    QString error;
    const auto bytes = RegularFile::read(m_path, &error);
    if (!bytes) {
        throw PreferencesError(QStringLiteral("Preferences cannot be read: ") + error);
    }
    auto values = PreferencesFileFormat::parse(*bytes);
    if (!values) {
        throw PreferencesError(QStringLiteral("Preferences file is not a JSON object"));
    }
    m_values = std::move(*values);
    m_fileRead = true;
}

void JsonFilePreferences::setUnreadableFileAside(const QString& reason) {
    m_values.clear();
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = m_path + QStringLiteral(".unreadable-") + stamp;
    // The stamp is exact only to the second, so a name already taken gets -2, then -3, until a
    // free one is found.
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = m_path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    }
    // rename() moves a file or a folder as it is, contents untouched.
    if (QDir().rename(m_path, aside)) {
        // Nothing is left at m_path to overwrite, so writes may start again. When the rename fails
        // the flag stays false and setValue() and remove() keep refusing.
        m_fileRead = true;
        qCWarning(lcJsonFilePreferences).noquote()
            << QStringLiteral("%1; kept as %2, starting from default preferences")
                   .arg(reason, aside);
        return;
    }
    qCWarning(lcJsonFilePreferences).noquote()
        << QStringLiteral("%1; %2 could not be moved aside, so preferences run on defaults "
                          "and changes are not saved")
               .arg(reason, m_path);
}

std::optional<Preferences::Value> JsonFilePreferences::value(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) {
        return std::nullopt;
    }
    if (const Value* known = std::get_if<Value>(&*it)) {
        return *known;
    }
    throw PreferencesError(QStringLiteral("Preference has a type the program does not use: ") +
                           key);
}

bool JsonFilePreferences::setValue(const QString& key, const Value& value) {
    if (!m_fileRead) {
        return false;
    }
    if (const double* d = std::get_if<double>(&value); d && !std::isfinite(*d)) {
        return false; // JSON has no form for it
    }
    // The change goes to a copy first: if save() fails, m_values still matches what was last read
    // or saved.
    auto next = m_values;
    next.insert(key, value);
    if (!save(next)) {
        return false;
    }
    m_values = std::move(next);
    return true;
}

bool JsonFilePreferences::remove(const QString& key) {
    if (!m_fileRead) {
        return false;
    }
    // Removing an absent key succeeds without rewriting the file.
    if (!m_values.contains(key)) {
        return true;
    }
    auto next = m_values;
    next.remove(key);
    if (!save(next)) {
        return false;
    }
    m_values = std::move(next);
    return true;
}

bool JsonFilePreferences::save(const StoredPreferences& values) const {
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        return false;
    }
    // QSaveFile writes to a temporary file and commit() renames it over m_path. Each early return
    // below therefore leaves the previous file as it was.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray text = PreferencesFileFormat::serialize(values);
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace toolkit
