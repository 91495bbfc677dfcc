/*
 * Selects one of two literals by language, along two routes: the table's name, or a locale's
 * canonical language code. Calls without a table or locale of their own end at
 * LocalizationScope::current(), whose table is loaded from its locale, so both routes agree. The
 * choice is made per call, so a view has to ask again after a language change.
 */
#include "app/gen_l10n/L10n.h"

#include "app/gen_l10n/AppLocalizations.h"
#include "app/gen_l10n/AppLocalizationsDelegate.h"
#include "app/gen_l10n/LocalizationScope.h"

bool L10n::isChinese(const AppLocalizations* table) {
    // A table given by the caller decides alone, even when it differs from the language in effect.
    return table ? table->isChinese() : LocalizationScope::current().table().isChinese();
}

QString L10n::pick(const AppLocalizations* table, const QString& en, const QString& zh) {
    return isChinese(table) ? zh : en;
}

QString L10n::pickFor(const QObject* context, const QString& en, const QString& zh) {
    return pick(AppLocalizations::of(context), en, zh);
}

bool L10n::isChineseLocale(const QLocale& locale) {
    // Canonicalising first lets "ZH-tw" and "zh_Hant_HK" count as Chinese, whatever their case,
    // script or region.
    return AppLocalizationsDelegate::canonicalLanguage(locale).startsWith(QLatin1String("zh"));
}

bool L10n::isChineseLocale(const QString& localeTag) {
    return AppLocalizationsDelegate::canonicalLanguage(localeTag).startsWith(QLatin1String("zh"));
}

QString L10n::pickForLocale(const QLocale& locale, const QString& en, const QString& zh) {
    return isChineseLocale(locale) ? zh : en;
}

// The object is ignored, so null is accepted.
QLocale L10n::localeFor(const QObject*) {
    return LocalizationScope::current().locale();
}

QString L10n::pickForLocaleOf(const QObject* context, const QString& en, const QString& zh) {
    return pickForLocale(localeFor(context), en, zh);
}
