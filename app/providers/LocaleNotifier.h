#pragma once

#include "app/models/AppLocale.h"
#include "app/providers/EmbeddingProviders.h"
#include "app/services/LocaleService.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/plugins/preferences/UnavailablePreferences.h"
#include "toolkit/state/Provider.h"

#include <QList>

#include <memory>

// The interface locale: en_US until the stored choice is loaded, which happens when it is
// made. A choice made here is kept for this run even when the store refuses to keep it.
class LocaleNotifier : public toolkit::state::StateNotifier<AppLocale> {
public:
    static inline const QString kFollowSystemLocaleKey = LocaleService::kFollowSystemLocaleKey;
    static inline const QString kAppLocaleKey = LocaleService::kAppLocaleKey;

    explicit LocaleNotifier(std::shared_ptr<LocaleService> service);

    // The stored choice, or the system's when following it or when nothing is stored.
    void loadInitialLocale();
    void setLocale(const AppLocale& locale);
    void followSystemLocale();

    // One of the supported locales en_US and zh_CN for any locale: same language, else en_US.
    static QLocale supportedLocale(const QLocale& locale);

private:
    std::shared_ptr<LocaleService> m_service;
};

inline const toolkit::state::Provider<std::shared_ptr<LocaleService>> localeServiceProvider(
    [](toolkit::state::Ref& ref) {
        std::shared_ptr<toolkit::Preferences> preferences;
        try {
            // The registry outlives the container: the host tears the library down first.
            preferences = std::shared_ptr<toolkit::Preferences>(
                &ref.watch(pluginRegistryProvider)->preferences(), [](toolkit::Preferences*) {});
        } catch (const std::exception&) {
            // No store: the platform decides.
            preferences = std::make_shared<toolkit::UnavailablePreferences>();
        }
        return std::make_shared<LocaleService>(std::move(preferences));
    },
    QStringLiteral("localeServiceProvider"));

// The interface locale of the run; the root applies every change at once.
inline const toolkit::state::NotifierProvider<LocaleNotifier> localeProvider(
    [](toolkit::state::Ref& ref) {
        return std::make_shared<LocaleNotifier>(ref.watch(localeServiceProvider));
    },
    QStringLiteral("localeProvider"));

// Whether the interface follows the system; read again once invalidated.
inline const toolkit::state::FutureProvider<bool> followSystemLocaleProvider(
    [](toolkit::state::Ref& ref) {
        return toolkit::state::detail::readyTask(
            ref.watch(localeServiceProvider)->getFollowSystemLocale());
    },
    QStringLiteral("followSystemLocaleProvider"));

inline const toolkit::state::Provider<QList<AppLocale>>
    supportedLocalesProvider([](toolkit::state::Ref&) { return LocaleService::supportedLocales(); },
                             QStringLiteral("supportedLocalesProvider"));
