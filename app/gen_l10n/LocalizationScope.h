#pragma once

#include "app/gen_l10n/AppLocalizations.h"

#include <QLocale>
#include <QObject>

#include <memory>

// Holds the text table for everything below the object it is attached to (a window, or the
// application for every widget). A locale change swaps the table, emits `changed` and sends
// QEvent::LanguageChange to the widgets below, so that views retranslate in place.
class LocalizationScope : public QObject {
    Q_OBJECT

public:
    // Attaches a new scope to `owner` (which owns it) for `locale`, resolved onto the
    // supported locales.
    LocalizationScope(QObject* owner, const QLocale& locale);
    ~LocalizationScope() override;

    // The scope attached to `object` or its nearest ancestor, else the application's.
    static LocalizationScope* find(const QObject* object);

    const AppLocalizations& table() const { return *m_table; }
    // en_US or zh_CN.
    const QLocale& locale() const { return m_locale; }

    void setLocale(const QLocale& locale);

Q_SIGNALS:
    void changed();

private:
    void notifyWidgets();

    QLocale m_locale;
    std::unique_ptr<AppLocalizations> m_table;
};
