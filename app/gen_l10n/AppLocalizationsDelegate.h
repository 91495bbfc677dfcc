#pragma once

#include "app/gen_l10n/AppLocalizations.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <memory>

// Supplies the text table for a locale. Locales are read from their tags ("zh_Hant_TW",
// "en-GB", "iw"); only the canonical language decides, so every English and every Chinese
// locale is supported whatever its country or script.
class AppLocalizationsDelegate {
public:
    // The language subtag, lower-cased, with deprecated codes replaced ("iw" -> "he").
    static QString canonicalLanguage(const QString& localeTag);
    static QString canonicalLanguage(const QLocale& locale);

    static bool isSupported(const QString& localeTag);
    static bool isSupported(const QLocale& locale);

    // The table for a supported locale; throws toolkit::StateError naming any other.
    static std::unique_ptr<AppLocalizations> load(const QString& localeTag);
    static std::unique_ptr<AppLocalizations> load(const QLocale& locale);
    // Tables never change for a locale, so a scope keeps the one it loaded.
    static bool shouldReload() { return false; }

    // en_US, then zh_CN.
    static QList<QLocale> supportedLocales();
    // Maps a locale onto the supported list: the same language and country, else the same
    // language, else en_US.
    static QLocale resolve(const QString& localeTag);
    static QLocale resolve(const QLocale& locale);

    // "zh_Hant_TW" -> language "zh", script "Hant", region "TW" (empty parts when absent).
    struct Parts {
        QString language;
        QString script;
        QString region;
    };
    static Parts parse(const QString& localeTag);
    static QString tagOf(const QLocale& locale);
};

// The table of a supported locale's language (see AppLocalizationsDelegate::load).
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString& localeTag);
