#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <variant>

namespace toolkit {

// The preference store could not be read or written, or a value has another type than asked.
class PreferencesError : public std::runtime_error {
public:
    explicit PreferencesError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// The application's own key-value preferences. Values keep their type (a bool stays a bool).
// Reads throw PreferencesError for a value of another type (value() too for a stored value that
// has no Value form); setters and remove report success.
class Preferences {
public:
    using Value = std::variant<bool, qint64, double, QString>;

    virtual ~Preferences() = default;

    // Loads the stored values again (another part of the program may have written them).
    virtual void reload() = 0;
    virtual QStringList keys() const = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual std::optional<Value> value(const QString& key) const = 0;
    virtual bool setValue(const QString& key, const Value& value) = 0;
    virtual bool remove(const QString& key) = 0;

    std::optional<bool> getBool(const QString& key) const { return typed<bool>(key); }
    std::optional<qint64> getInt(const QString& key) const { return typed<qint64>(key); }
    std::optional<double> getDouble(const QString& key) const { return typed<double>(key); }
    std::optional<QString> getString(const QString& key) const { return typed<QString>(key); }
    bool setBool(const QString& key, bool v) { return setValue(key, Value(v)); }
    bool setInt(const QString& key, qint64 v) { return setValue(key, Value(v)); }
    bool setDouble(const QString& key, double v) { return setValue(key, Value(v)); }
    bool setString(const QString& key, const QString& v) { return setValue(key, Value(v)); }

private:
    template <typename T> std::optional<T> typed(const QString& key) const {
        const auto stored = value(key);
        if (!stored) {
            return std::nullopt;
        }
        if (const T* v = std::get_if<T>(&*stored)) {
            return *v;
        }
        throw PreferencesError(QStringLiteral("Preference has another type: ") + key);
    }
};

} // namespace toolkit
