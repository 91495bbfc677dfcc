#pragma once

#include "app/models/TerminologyPreset.h"
#include "app/providers/EmbeddingProviders.h"
#include "app/services/TerminologyStore.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/plugins/preferences/Preferences.h"
#include "toolkit/plugins/preferences/UnavailablePreferences.h"
#include "toolkit/state/Provider.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The one store of terminology presets, over the host's preference store.
inline const toolkit::state::Provider<std::shared_ptr<TerminologyStore>> terminologyStoreProvider(
    [](toolkit::state::Ref& ref) {
        std::shared_ptr<toolkit::Preferences> preferences;
        try {
            // The registry outlives the container: the host tears the library down first.
            preferences = std::shared_ptr<toolkit::Preferences>(
                &ref.watch(pluginRegistryProvider)->preferences(), [](toolkit::Preferences*) {});
        } catch (const std::exception&) {
            // No store: every load fails and nothing is saved.
            preferences = std::make_shared<toolkit::UnavailablePreferences>();
        }
        return std::make_shared<TerminologyStore>(std::move(preferences));
    },
    QStringLiteral("terminologyStoreProvider"));

// Holds the store until the load ends.
inline QCoro::Task<QList<TerminologyPreset>>
loadTerminologyPresets(std::shared_ptr<TerminologyStore> store, QString userId) {
    co_return co_await store->load(std::move(userId));
}

// A user's presets in stored order, loaded once and kept until invalidated (after every save
// and delete, and when all local data is cleared).
inline const toolkit::state::FutureProviderFamily<QList<TerminologyPreset>, QString>
    terminologyPresetsProvider(
        [](toolkit::state::Ref& ref, const QString& userId) {
            return loadTerminologyPresets(ref.watch(terminologyStoreProvider), userId);
        },
        QStringLiteral("terminologyPresetsProvider"));

// The id of the preset chosen for the next start, or none.
inline const toolkit::state::StateProvider<std::optional<QString>>
    selectedTerminologyPresetProvider([](toolkit::state::Ref&) { return std::optional<QString>(); },
                                      QStringLiteral("selectedTerminologyPresetProvider"));
