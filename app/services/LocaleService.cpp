/*
 * Decides which interface language applies and stores the user's choice. getCurrentLocale combines
 * the two preferences: while the follow flag is set the system locale wins, otherwise the saved
 * locale does, with the system locale as fallback. Reads and writes catch the store's exceptions,
 * log them and return a default or false.
 */
#include "app/services/LocaleService.h"

#include "app/core/AppLogging.h"
#include "toolkit/plugins/preferences/Preferences.h"

namespace {

void logLocaleFailure(const char* what, const std::exception& error) {
    qCDebug(lcAppL10n).noquote() << QString::fromLatin1(what) + QString::fromUtf8(error.what());
}

} // namespace

LocaleService::LocaleService(std::shared_ptr<toolkit::Preferences> preferences,
                             std::function<QLocale()> systemLocale)
    : m_preferences(std::move(preferences))
    , m_systemLocale(std::move(systemLocale)) {}

const QList<AppLocale>& LocaleService::supportedLocales() {
    static const QList<AppLocale> locales{AppLocale::zhCN(), AppLocale::enUS()};
    return locales;
}

// Takes the code through Qt's language enum and back, so the older "iw" comes out as "he". Text
// that Qt does not recognise is returned as it is.
QString LocaleService::canonicalLanguage(const QString& code) {
    const QLocale::Language language = QLocale::codeToLanguage(code);
    if (language == QLocale::AnyLanguage) {
        return code;
    }
    return QLocale::languageToCode(language);
}

// Compares the language and ignores the region: a zh_TW system gets zh_CN, and a de_DE system gets
// en_US. An empty callback falls back to QLocale::system().
AppLocale LocaleService::getSystemLocale() const {
    const QLocale system = m_systemLocale ? m_systemLocale() : QLocale::system();
    const QString language = QLocale::languageToCode(system.language());
    for (const AppLocale& supported : supportedLocales()) {
        if (supported.language == language) {
            return supported;
        }
    }
    return AppLocale::enUS();
}

// Missing store, missing value and failed read all give true, so a fresh installation follows the
// system.
bool LocaleService::getFollowSystemLocale() const {
    if (!m_preferences) {
        return true;
    }
    try {
        return m_preferences->getBool(kFollowSystemLocaleKey).value_or(true);
    } catch (const std::exception& error) {
        logLocaleFailure("Error getting follow system locale: ", error);
        return true;
    }
}

// "zh_CN" gives language and region, "en" gives a language with no region, and three parts such as
// "zh_Hans_CN" count as nothing saved. The result is not limited to the supported locales: a
// stored "fr_FR" comes back as such.
std::optional<AppLocale> LocaleService::getSavedLocale() const {
    if (!m_preferences) {
        return std::nullopt;
    }
    try {
        const std::optional<QString> stored = m_preferences->getString(kAppLocaleKey);
        if (!stored) {
            return std::nullopt;
        }
        const QStringList parts = stored->split(QLatin1Char('_'));
        if (parts.size() == 2) {
            return AppLocale{canonicalLanguage(parts[0]), parts[1]};
        }
        if (parts.size() == 1) {
            return AppLocale{canonicalLanguage(parts[0]), QString()};
        }
        return std::nullopt;
    } catch (const std::exception& error) {
        logLocaleFailure("Error getting saved locale: ", error);
        return std::nullopt;
    }
}

// While the system is followed the saved locale is ignored but stays stored, so it applies again
// once the flag is turned off.
AppLocale LocaleService::getCurrentLocale() const {
    if (getFollowSystemLocale()) {
        return getSystemLocale();
    }
    return getSavedLocale().value_or(getSystemLocale());
}

// Leaves the follow flag alone, so the saved locale takes effect only after
// setFollowSystemLocale(false). A missing store ends in the same log line and the same false as a
// refused write.
bool LocaleService::saveLocale(const AppLocale& locale) {
    try {
        if (m_preferences && m_preferences->setString(kAppLocaleKey, locale.value())) {
            return true;
        }
        qCDebug(lcAppL10n) << "Error saving locale: the store refused the write";
    } catch (const std::exception& error) {
        logLocaleFailure("Error saving locale: ", error);
    }
    return false;
}

bool LocaleService::setFollowSystemLocale(bool follow) {
    try {
        if (m_preferences && m_preferences->setBool(kFollowSystemLocaleKey, follow)) {
            return true;
        }
        qCDebug(lcAppL10n) << "Error setting follow system locale: the store refused the write";
    } catch (const std::exception& error) {
        logLocaleFailure("Error setting follow system locale: ", error);
    }
    return false;
}

// The region plays no part, and a language without a name here shows its code: "de" becomes "DE".
QString LocaleService::getLocaleDisplayName(const AppLocale& locale,
                                            const AppLocale& interfaceLocale) {
    const bool chinese = interfaceLocale.isChinese();
    if (locale.language == QLatin1String("zh")) {
        return chinese ? QStringLiteral("中文") : QStringLiteral("Chinese");
    }
    if (locale.language == QLatin1String("en")) {
        return chinese ? QStringLiteral("英语") : QStringLiteral("English");
    }
    return locale.language.toUpper();
}
