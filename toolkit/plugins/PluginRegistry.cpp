/*
 * Stores each plug-in in its own slot and hands it out by reference. Setters move ownership into
 * the slot, and getters go through require, which turns an empty slot into an exception. The slots
 * are independent, so the order of registration does not matter here. Nothing is locked, so
 * registration has to be finished before other threads read.
 */
#include "toolkit/plugins/PluginRegistry.h"

#include "toolkit/core/Errors.h"
#include "toolkit/plugins/apple_sign_in/AppleSignIn.h"
#include "toolkit/plugins/package_info/PackageInfo.h"
#include "toolkit/plugins/path_provider/PathProvider.h"
#include "toolkit/plugins/preferences/Preferences.h"
#include "toolkit/plugins/secure_storage/SecureStorage.h"
#include "toolkit/plugins/url_launcher/UrlLauncher.h"
#include "toolkit/plugins/window_manager/DisplayInformation.h"
#include "toolkit/plugins/window_manager/WindowEffects.h"
#include "toolkit/plugins/window_manager/WindowManager.h"

namespace toolkit {

namespace {

// The name serves only the message: "secure storage" gives "No secure storage plug-in is
// registered". The reference returned is never null, so callers need no check of their own.
template <typename T> T& require(const std::unique_ptr<T>& plugin, const char* name) {
    if (!plugin) {
        throw MissingPluginError(
            QStringLiteral("No %1 plug-in is registered").arg(QString::fromLatin1(name)));
    }
    return *plugin;
}

} // namespace

PluginRegistry::PluginRegistry() = default;
// Defined here because deleting the plug-ins needs their complete types, which the includes above
// supply.
PluginRegistry::~PluginRegistry() = default;

// As with the other setters, a second call deletes the plug-in held before, and references handed
// out earlier then dangle. Passing null empties the slot, after which the getter throws.
void PluginRegistry::setSecureStorage(std::unique_ptr<SecureStorage> plugin) {
    m_secureStorage = std::move(plugin);
}
void PluginRegistry::setWindowEffects(std::unique_ptr<WindowEffects> plugin) {
    m_windowEffects = std::move(plugin);
}
void PluginRegistry::setPackageInfo(std::unique_ptr<PackageInfo> plugin) {
    m_packageInfo = std::move(plugin);
}
void PluginRegistry::setPathProvider(std::unique_ptr<PathProvider> plugin) {
    m_pathProvider = std::move(plugin);
}
void PluginRegistry::setDisplayInformation(std::unique_ptr<DisplayInformation> plugin) {
    m_displayInformation = std::move(plugin);
}
void PluginRegistry::setPreferences(std::unique_ptr<Preferences> plugin) {
    m_preferences = std::move(plugin);
}
void PluginRegistry::setAppleSignIn(std::unique_ptr<AppleSignIn> plugin) {
    m_appleSignIn = std::move(plugin);
}
void PluginRegistry::setUrlLauncher(std::unique_ptr<UrlLauncher> plugin) {
    m_urlLauncher = std::move(plugin);
}
void PluginRegistry::setWindowManager(std::unique_ptr<WindowManager> plugin) {
    m_windowManager = std::move(plugin);
}

// The getters are const yet return a mutable plug-in, because the constness of a unique_ptr does
// not extend to the object it owns.
SecureStorage& PluginRegistry::secureStorage() const {
    return require(m_secureStorage, "secure storage");
}
WindowEffects& PluginRegistry::windowEffects() const {
    return require(m_windowEffects, "window effects");
}
PackageInfo& PluginRegistry::packageInfo() const {
    return require(m_packageInfo, "package info");
}
PathProvider& PluginRegistry::pathProvider() const {
    return require(m_pathProvider, "path provider");
}
DisplayInformation& PluginRegistry::displayInformation() const {
    return require(m_displayInformation, "display information");
}
Preferences& PluginRegistry::preferences() const {
    return require(m_preferences, "preferences");
}
AppleSignIn& PluginRegistry::appleSignIn() const {
    return require(m_appleSignIn, "Apple sign-in");
}
UrlLauncher& PluginRegistry::urlLauncher() const {
    return require(m_urlLauncher, "URL launcher");
}
// A caller for whom a plug-in is optional has to catch the exception, as the registry offers no
// separate query for an empty slot.
WindowManager& PluginRegistry::windowManager() const {
    return require(m_windowManager, "window manager");
}

} // namespace toolkit
