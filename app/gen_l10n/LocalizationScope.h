#pragma once

#include "app/gen_l10n/AppLocalizations.h"

#include <QLocale>
#include <QObject>

#include <memory>

// The interface language of the program and its text table. The root makes one for the chosen
// locale and owns it; while it lives it is the one source every widget reads, placed or not,
// found through the application object rather than through a widget's parents. A locale change
// swaps the table, emits `changed` and sends QEvent::LanguageChange to every top-level widget
// (and so to all widgets below them, hidden or not yet placed), so that views retranslate.
class LocalizationScope : public QObject {
    Q_OBJECT

public:
    // Makes `locale`, resolved onto the supported locales, the interface language, owned by
    // `owner`. A newer scope takes over; when it goes, the one before it is in effect again.
    LocalizationScope(QObject* owner, const QLocale& locale);
    ~LocalizationScope() override;

    // The scope in effect. Before any root has made one (or after the last is gone) the
    // application keeps one for en_US, the locale a run starts in, so there is always a table.
    static LocalizationScope& current();

    const AppLocalizations& table() const { return *m_table; }
    // en_US or zh_CN.
    const QLocale& locale() const { return m_locale; }

    void setLocale(const QLocale& locale);

Q_SIGNALS:
    void changed();

private:
    struct Fallback {};
    LocalizationScope(Fallback, QObject* owner);

    static void notifyWidgets();

    QLocale m_locale;
    std::unique_ptr<AppLocalizations> m_table;
};
