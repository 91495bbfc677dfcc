#pragma once

#include "app/providers/EmbeddingProviders.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/state/Provider.h"

#include <QLocale>

#include <optional>

namespace toolkit {
class Preferences;
}

// The interface locale: en_US until the stored choice is loaded. The preference
// "follow_system_locale" (absent means true) makes the platform's language decide; otherwise
// "app_locale" ("zh" or "zh_CN", say) does, falling back to the platform when it is absent.
// A store that cannot be read also gives the platform's choice.
class LocaleNotifier : public toolkit::state::StateNotifier<QLocale> {
public:
    static inline const QString kFollowSystemLocaleKey = QStringLiteral("follow_system_locale");
    static inline const QString kAppLocaleKey = QStringLiteral("app_locale");

    explicit LocaleNotifier(QLocale platform = QLocale::system());

    // Replaces the state with the stored choice; `preferences` may be null (no store).
    void load(const toolkit::Preferences* preferences);

    // The platform choice: Chinese -> zh_CN, anything else -> en_US.
    static QLocale platformChoice(const QLocale& platform);
    // One of the supported locales en_US and zh_CN for any locale: same language, else en_US.
    static QLocale supportedLocale(const QLocale& locale);

private:
    QLocale m_platform;
};

// The interface locale of the run, loaded from the preferences when the cell is created.
inline const toolkit::state::NotifierProvider<LocaleNotifier> localeProvider(
    [](toolkit::state::Ref& ref) {
        auto notifier = std::make_shared<LocaleNotifier>();
        const toolkit::Preferences* preferences = nullptr;
        try {
            preferences = &ref.watch(pluginRegistryProvider)->preferences();
        } catch (const std::exception&) {
            // No store: the platform decides.
        }
        notifier->load(preferences);
        return notifier;
    },
    QStringLiteral("localeProvider"));
