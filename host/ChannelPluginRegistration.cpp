/*
 * Fills the toolkit's registry with one concrete implementation per plug-in, in a single straight
 * run that keeps no state of its own. The objects are built in place and passed by unique_ptr, so
 * ownership leaves with the call. Only the preferences step is guarded: an exception from another
 * step leaves the function, and the steps after it do not run.
 */
#include "host/ChannelPluginRegistration.h"

#include "host/HostLog.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/plugins/apple_sign_in/AppleSignIn.h"
#include "toolkit/plugins/package_info/PackageInfo.h"
#include "toolkit/plugins/path_provider/StandardPathProvider.h"
#include "toolkit/plugins/preferences/JsonFilePreferences.h"
#include "toolkit/plugins/secure_storage/KeychainProcessStorage.h"
#include "toolkit/plugins/url_launcher/XdgUrlLauncher.h"
#include "toolkit/plugins/window_manager/QtDisplayInformation.h"
#include "toolkit/plugins/window_manager/QtWindowEffects.h"
#include "toolkit/plugins/window_manager/QtWindowManager.h"

void RegisterChannelPlugins(toolkit::PluginRegistry& registry, QWidget& window) {
    registry.setSecureStorage(std::make_unique<toolkit::KeychainProcessStorage>(
        toolkit::KeychainProcessStorage::defaultProgram(), QStringList()));
    // Hands over the window's bare address, not ownership; its lifetime stays with the caller.
    registry.setWindowEffects(std::make_unique<toolkit::QtWindowEffects>(&window));
    // QStringLiteral needs both macros to expand to quoted string literals; a bare number does not
    // compile.
    registry.setPackageInfo(std::make_unique<toolkit::PackageInfo>(
        QStringLiteral("orvanta"), QStringLiteral("com.orvanta.app"),
        QStringLiteral(ORVANTA_VERSION), QStringLiteral(ORVANTA_BUILD_NUMBER)));
    registry.setPathProvider(std::make_unique<toolkit::StandardPathProvider>());
    registry.setDisplayInformation(std::make_unique<toolkit::QtDisplayInformation>());
    // The path and the store are evaluated before setPreferences is entered, so a throw there
    // registers nothing and the later steps still run.
    try {
        registry.setPreferences(std::make_unique<toolkit::JsonFilePreferences>(
            toolkit::JsonFilePreferences::defaultPath()));
    } catch (const std::exception& error) {
        // A damaged store is left as it is; the library runs without preferences.
        qCWarning(host::log::channelPlugins).noquote()
            << QStringLiteral("ChannelPluginRegistration: preferences unavailable: %1")
                   .arg(QString::fromLocal8Bit(error.what()));
    }
    registry.setAppleSignIn(std::make_unique<toolkit::AppleSignIn>());
    // SQLite is linked into the library; it has nothing to register.
    registry.setUrlLauncher(std::make_unique<toolkit::XdgUrlLauncher>());
    registry.setWindowManager(std::make_unique<toolkit::QtWindowManager>(&window));
}
