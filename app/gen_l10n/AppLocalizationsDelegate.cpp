/*
 * Turns a locale tag or QLocale into one of two text tables. The QLocale overloads first become
 * tags through tagOf, so parse is the single place where locales are read. isSupported and load
 * look at the canonical language alone, while resolve also prefers a matching region. load throws
 * for a language without a table, whereas resolve falls back to a supported locale, so resolving
 * first gives load a locale it accepts.
 */
#include "app/gen_l10n/AppLocalizationsDelegate.h"

#include "app/gen_l10n/AppLocalizationsEn.h"
#include "app/gen_l10n/AppLocalizationsZh.h"
#include "toolkit/core/Errors.h"

namespace {

// Deprecated two-letter language codes and their current replacements.
QString replaceDeprecated(const QString& language) {
    // Built on the first call and reused afterwards.
    static const QHash<QString, QString> replacements = {
        {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    // The second argument is the default, so a code without a replacement comes back unchanged.
    return replacements.value(language, language);
}

} // namespace

// Reads subtags by position and length. " en-gb " gives language "en" and region "GB";
// "zh_hant_tw" gives "zh", "Hant" and "TW". A blank tag gives three empty parts, which isSupported
// then rejects.
AppLocalizationsDelegate::Parts AppLocalizationsDelegate::parse(const QString& localeTag) {
    Parts parts;
    QString tag = localeTag.trimmed();
    // POSIX forms carry an encoding or modifier ("zh_CN.UTF-8", "sr_RS@latin").
    tag = tag.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    // Both separators become one, so "zh-CN" and "zh_CN" split alike. Empty pieces are skipped, so
    // a doubled separator does no harm.
    tag.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList subtags = tag.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (subtags.isEmpty()) {
        return parts;
    }
    parts.language = replaceDeprecated(subtags.first().toLower());
    for (qsizetype i = 1; i < subtags.size(); ++i) {
        const QString& subtag = subtags.at(i);
        // A script counts only before a region, and the first match wins. Four letters after the
        // region are ignored.
        if (subtag.size() == 4 && parts.script.isEmpty() && parts.region.isEmpty()) {
            parts.script = subtag.left(1).toUpper() + subtag.mid(1).toLower();
        } else if ((subtag.size() == 2 || subtag.size() == 3) && parts.region.isEmpty()) {
            // Three characters are allowed for numeric regions, such as "419" in "es_419". Subtags
            // of other lengths are dropped.
            parts.region = subtag.toUpper();
        }
    }
    return parts;
}

QString AppLocalizationsDelegate::tagOf(const QLocale& locale) {
    // The BCP 47 name keeps a script only where it is not the default; enough for the
    // language test, and the country is filled in separately.
    QString tag = QLocale::languageToCode(locale.language());
    // Unset parts are left out, so the tag has no placeholder for parse to misread. Chinese in
    // Taiwan with the traditional script becomes "zh_Hant_TW".
    if (locale.script() != QLocale::AnyScript) {
        tag += QLatin1Char('_') + QLocale::scriptToCode(locale.script());
    }
    if (locale.territory() != QLocale::AnyTerritory) {
        tag += QLatin1Char('_') + QLocale::territoryToCode(locale.territory());
    }
    return tag;
}

QString AppLocalizationsDelegate::canonicalLanguage(const QString& localeTag) {
    return parse(localeTag).language;
}

QString AppLocalizationsDelegate::canonicalLanguage(const QLocale& locale) {
    return canonicalLanguage(tagOf(locale));
}

bool AppLocalizationsDelegate::isSupported(const QString& localeTag) {
    const QString language = canonicalLanguage(localeTag);
    return language == QLatin1String("en") || language == QLatin1String("zh");
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) {
    return isSupported(tagOf(locale));
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const QString& localeTag) {
    const QString language = canonicalLanguage(localeTag);
    if (language == QLatin1String("en")) {
        return std::make_unique<AppLocalizationsEn>();
    }
    if (language == QLatin1String("zh")) {
        return std::make_unique<AppLocalizationsZh>();
    }
    // The message quotes the tag as the caller gave it, not the parsed language.
    throw toolkit::StateError(
        QStringLiteral("AppLocalizations: unsupported locale \"%1\"; supported are en and zh")
            .arg(localeTag));
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const QLocale& locale) {
    return load(tagOf(locale));
}

QList<QLocale> AppLocalizationsDelegate::supportedLocales() {
    return {QLocale(QLocale::English, QLocale::UnitedStates),
            QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China)};
}

// Two passes, so that an exact region anywhere in the list beats a mere language match. "zh_TW"
// fails the first pass, since the list has region CN, and becomes zh_CN in the second. The script
// plays no part.
QLocale AppLocalizationsDelegate::resolve(const QString& localeTag) {
    const Parts wanted = parse(localeTag);
    const QList<QLocale> supported = supportedLocales();
    for (const QLocale& candidate : supported) {
        const Parts parts = parse(tagOf(candidate));
        if (parts.language == wanted.language && parts.region == wanted.region) {
            return candidate;
        }
    }
    for (const QLocale& candidate : supported) {
        if (parse(tagOf(candidate)).language == wanted.language) {
            return candidate;
        }
    }
    // Neither pass matched, as for "fr_FR" or an empty tag. The list's order therefore matters:
    // its first entry is the default.
    return supported.first();
}

QLocale AppLocalizationsDelegate::resolve(const QLocale& locale) {
    return resolve(tagOf(locale));
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale) {
    return AppLocalizationsDelegate::load(locale);
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString& localeTag) {
    return AppLocalizationsDelegate::load(localeTag);
}
