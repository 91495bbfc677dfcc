/*
 * Builds the engine's dependencies from the provider container, the prompts and the host's
 * plug-ins, leaving the plug-in fields at their defaults if those cannot be read.
 */
#include "app/workspace/WorkspaceEngineDependencies.h"

#include "app/core/FreeHeapRelease.h"
#include "app/providers/EmbeddingProviders.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/plugins/package_info/PackageInfo.h"
#include "toolkit/state/ProviderContainer.h"

HomeScreenStateDependencies
workspaceEngineDependencies(toolkit::state::ProviderContainer& container,
                            std::shared_ptr<WorkspacePrompts> prompts) {
    HomeScreenStateDependencies deps;
    // Kept as a pointer, so the container must outlive whatever uses these dependencies.
    deps.container = &container;
    deps.prompts = std::move(prompts);
    deps.releaseFreeMemory = &releaseFreeHeap;
    // Fields are filled in order, so those set before a throw keep their values.
    try {
        toolkit::PluginRegistry* plugins = container.read(pluginRegistryProvider);
        deps.windowManager = &plugins->windowManager();
        deps.displays = &plugins->displayInformation();
        const toolkit::PackageInfo& package = plugins->packageInfo();
        const QString version = package.version() + QLatin1Char('+') + package.buildNumber();
        // The lambda holds its own copy of the text; version 1.2.0 with build 7 gives 1.2.0+7.
        deps.clientVersion = [version] { return std::optional<QString>(version); };
    } catch (const std::exception&) {
        // Without the host's plug-ins floating mode is unavailable and no version is sent.
    }
    return deps;
}
