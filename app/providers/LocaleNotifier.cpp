#include "app/providers/LocaleNotifier.h"

#include "toolkit/plugins/preferences/Preferences.h"

LocaleNotifier::LocaleNotifier(QLocale platform)
    : StateNotifier(QLocale(QLocale::English, QLocale::UnitedStates))
    , m_platform(std::move(platform)) {}

QLocale LocaleNotifier::platformChoice(const QLocale& platform) {
    return supportedLocale(QLocale(platform.language()));
}

QLocale LocaleNotifier::supportedLocale(const QLocale& locale) {
    if (locale.language() == QLocale::Chinese) {
        return QLocale(QLocale::Chinese, QLocale::China);
    }
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

void LocaleNotifier::load(const toolkit::Preferences* preferences) {
    QLocale chosen = platformChoice(m_platform);
    if (preferences) {
        try {
            const bool follow = preferences->getBool(kFollowSystemLocaleKey).value_or(true);
            if (!follow) {
                if (const auto stored = preferences->getString(kAppLocaleKey)) {
                    chosen = QLocale(*stored);
                }
            }
        } catch (const std::exception&) {
            chosen = platformChoice(m_platform);
        }
    }
    setState(chosen);
}
