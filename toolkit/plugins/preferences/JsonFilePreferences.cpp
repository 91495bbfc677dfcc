#include "toolkit/plugins/preferences/JsonFilePreferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cmath>

namespace toolkit {

JsonFilePreferences::JsonFilePreferences(QString path)
    : m_path(std::move(path)) {
    reload();
}

QString JsonFilePreferences::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/preferences.json");
}

void JsonFilePreferences::reload() {
    QFile file(m_path);
    if (!file.exists()) {
        m_values.clear();
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw PreferencesError(QStringLiteral("Preferences cannot be read: ") + file.errorString());
    }
    const QByteArray bytes = file.readAll();
    const auto json =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throw PreferencesError(QStringLiteral("Preferences file is not a JSON object"));
    }
    QMap<QString, Value> values;
    for (const auto& [key, item] : json.items()) {
        const QString name = QString::fromStdString(key);
        if (item.is_boolean()) {
            values.insert(name, Value(item.get<bool>()));
        } else if (item.is_number_integer()) {
            if (item.is_number_unsigned() &&
                item.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
                throw PreferencesError(QStringLiteral("Preference out of range: ") + name);
            }
            values.insert(name, Value(static_cast<qint64>(item.get<std::int64_t>())));
        } else if (item.is_number_float()) {
            values.insert(name, Value(item.get<double>()));
        } else if (item.is_string()) {
            values.insert(name, Value(QString::fromStdString(item.get<std::string>())));
        } else {
            throw PreferencesError(QStringLiteral("Preference has an unsupported type: ") + name);
        }
    }
    m_values = std::move(values);
}

std::optional<Preferences::Value> JsonFilePreferences::value(const QString& key) const {
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? std::nullopt : std::optional<Value>(*it);
}

bool JsonFilePreferences::setValue(const QString& key, const Value& value) {
    if (const double* d = std::get_if<double>(&value); d && !std::isfinite(*d)) {
        return false; // JSON has no form for it
    }
    auto next = m_values;
    next.insert(key, value);
    if (!save(next)) {
        return false;
    }
    m_values = std::move(next);
    return true;
}

bool JsonFilePreferences::remove(const QString& key) {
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

bool JsonFilePreferences::save(const QMap<QString, Value>& values) const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const std::string key = it.key().toStdString();
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, QString>) {
                    json[key] = v.toStdString();
                } else {
                    json[key] = v;
                }
            },
            it.value());
    }
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        return false;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = json.dump(2);
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace toolkit
