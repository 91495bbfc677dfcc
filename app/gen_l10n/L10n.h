#pragma once

#include <QLocale>
#include <QString>

class AppLocalizations;
class QObject;

// Chooses between the English and the Chinese literal of a text at its use site.
class L10n {
public:
    // By the table in use: Chinese when it is the Chinese table. Without a table the use site
    // names its fallback (Chinese unless told otherwise).
    static bool isChinese(const AppLocalizations* table, bool chineseWithoutTable = true);
    static QString pick(const AppLocalizations* table, const QString& en, const QString& zh,
                        bool chineseWithoutTable = true);
    // By the table of the scope above `context`.
    static QString pickFor(const QObject* context, const QString& en, const QString& zh,
                           bool chineseWithoutTable = true);

    // By the locale itself: Chinese when its canonical language code starts with "zh".
    static bool isChineseLocale(const QLocale& locale);
    static bool isChineseLocale(const QString& localeTag);
    static QString pickForLocale(const QLocale& locale, const QString& en, const QString& zh);
    // The locale of the scope above `context`; without a scope, the default locale.
    static QLocale localeFor(const QObject* context);
    // By the locale of the scope above `context`, whatever table is in use.
    static QString pickForLocaleOf(const QObject* context, const QString& en, const QString& zh);
};
