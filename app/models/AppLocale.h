#pragma once

#include <QLocale>
#include <QString>

// An interface locale as the preferences hold it: a language code and a country code, which
// may be empty ("en" alone is a locale without a country, which QLocale cannot tell apart from
// en_US).
struct AppLocale {
    QString language;
    QString country;

    static AppLocale enUS() { return {QStringLiteral("en"), QStringLiteral("US")}; }
    static AppLocale zhCN() { return {QStringLiteral("zh"), QStringLiteral("CN")}; }

    // The language code, "_" and the country code: "zh_CN", or "en_" without a country.
    QString value() const { return language + QLatin1Char('_') + country; }
    bool isChinese() const { return language.startsWith(QLatin1String("zh")); }
    QLocale toQLocale() const {
        return country.isEmpty() ? QLocale(language)
                                 : QLocale(language + QLatin1Char('_') + country);
    }

    bool operator==(const AppLocale&) const = default;
};
