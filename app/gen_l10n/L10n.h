#pragma once

#include <QLocale>
#include <QString>

class AppLocalizations;
class QObject;

// Chooses between the English and the Chinese literal of a text at its use site. Every form
// answers from the one interface language in effect (LocalizationScope::current); a `context`
// only names the asking object.
class L10n {
public:
    // By `table`, or by the table in effect when it is null.
    static bool isChinese(const AppLocalizations* table);
    static QString pick(const AppLocalizations* table, const QString& en, const QString& zh);
    static QString pickFor(const QObject* context, const QString& en, const QString& zh);

    // By the locale itself: Chinese when its canonical language code starts with "zh".
    static bool isChineseLocale(const QLocale& locale);
    static bool isChineseLocale(const QString& localeTag);
    static QString pickForLocale(const QLocale& locale, const QString& en, const QString& zh);
    // The interface locale in effect (en_US or zh_CN).
    static QLocale localeFor(const QObject* context);
    static QString pickForLocaleOf(const QObject* context, const QString& en, const QString& zh);
};
