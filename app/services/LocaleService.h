#pragma once

#include "app/models/AppLocale.h"

#include <QList>
#include <QLocale>

#include <functional>
#include <memory>
#include <optional>

namespace toolkit {
class Preferences;
}

// Keeps the two interface-locale preferences and matches the system locale onto the supported
// ones. A store that cannot be read or written never fails a caller: a read counts as nothing
// stored (follow the system), a write is reported as not done and logged.
class LocaleService {
public:
    static inline const QString kAppLocaleKey = QStringLiteral("app_locale");
    static inline const QString kFollowSystemLocaleKey = QStringLiteral("follow_system_locale");

    // `preferences` may be null (no store); `systemLocale` gives the platform's primary locale.
    explicit LocaleService(std::shared_ptr<toolkit::Preferences> preferences,
                           std::function<QLocale()> systemLocale = &QLocale::system);

    // zh_CN, then en_US: also the order of matching and of the selector's entries.
    static const QList<AppLocale>& supportedLocales();

    // The first supported locale with the system's language, else en_US.
    AppLocale getSystemLocale() const;
    bool getFollowSystemLocale() const;
    std::optional<AppLocale> getSavedLocale() const;
    AppLocale getCurrentLocale() const;
    bool saveLocale(const AppLocale& locale);
    bool setFollowSystemLocale(bool follow);

    // "中文"/"英语" under a Chinese interface, "Chinese"/"English" otherwise; any other
    // language shows its code in upper case.
    static QString getLocaleDisplayName(const AppLocale& locale, const AppLocale& interfaceLocale);
    // The code as the platform writes it today (deprecated codes replaced).
    static QString canonicalLanguage(const QString& code);

private:
    std::shared_ptr<toolkit::Preferences> m_preferences;
    std::function<QLocale()> m_systemLocale;
};
