#pragma once

#include "app/config/UrlLauncherService.h"
#include "app/providers/EmbeddingProviders.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/state/Provider.h"

#include <memory>

// The one URL launcher service of the run, on the host's URL opener plug-in and this build's
// navigation policy. Tests override it with a service on a FakeUrlLauncher.
inline const toolkit::state::Provider<std::shared_ptr<UrlLauncherService>>
    urlLauncherServiceProvider(
        [](toolkit::state::Ref& ref) {
            toolkit::UrlLauncher& opener = ref.watch(pluginRegistryProvider)->urlLauncher();
            // The registry owns the plug-in for the whole run; the service only borrows it.
            std::shared_ptr<toolkit::UrlLauncher> borrowed(&opener, [](toolkit::UrlLauncher*) {});
            return std::make_shared<UrlLauncherService>(std::move(borrowed),
                                                        ExternalNavigationPolicy::forThisBuild());
        },
        QStringLiteral("urlLauncherServiceProvider"));
