/*
 * Declares an owner that takes plug-ins as unique_ptr and lends them out as plain references. The
 * plug-in types are only forward-declared, so including this header does not pull in theirs.
 */
#pragma once

#include <QString>

#include <memory>

namespace toolkit {

// Code that calls a plug-in's methods, or creates one to register, includes that plug-in's own
// header as well.
class AppleSignIn;
class DisplayInformation;
class PackageInfo;
class PathProvider;
class Preferences;
class SecureStorage;
class UrlLauncher;
class WindowEffects;
class WindowManager;

// One owned instance of each plug-in. The host fills it once at start, before the library
// runs; the library only reads it. Asking for a plug-in that was never registered throws
// MissingPluginError.
class PluginRegistry {
public:
    // Declared here and defined in the source file, because an inline default could need the
    // complete plug-in types.
    PluginRegistry();
    ~PluginRegistry();
    // Deleting the copies also suppresses the implicit moves, so a registry stays at one address
    // and references to it remain valid for its lifetime.
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    void setSecureStorage(std::unique_ptr<SecureStorage> plugin);
    void setWindowEffects(std::unique_ptr<WindowEffects> plugin);
    void setPackageInfo(std::unique_ptr<PackageInfo> plugin);
    void setPathProvider(std::unique_ptr<PathProvider> plugin);
    void setDisplayInformation(std::unique_ptr<DisplayInformation> plugin);
    void setPreferences(std::unique_ptr<Preferences> plugin);
    void setAppleSignIn(std::unique_ptr<AppleSignIn> plugin);
    void setUrlLauncher(std::unique_ptr<UrlLauncher> plugin);
    void setWindowManager(std::unique_ptr<WindowManager> plugin);

    // The registry keeps ownership: a returned reference is good until that plug-in is replaced or
    // the registry is destroyed.
    SecureStorage& secureStorage() const;
    WindowEffects& windowEffects() const;
    PackageInfo& packageInfo() const;
    PathProvider& pathProvider() const;
    DisplayInformation& displayInformation() const;
    Preferences& preferences() const;
    AppleSignIn& appleSignIn() const;
    UrlLauncher& urlLauncher() const;
    WindowManager& windowManager() const;

private:
    // Slots start out null. Members are destroyed in reverse order of declaration, the window
    // manager first and the secure storage last, so reordering them changes the teardown.
    std::unique_ptr<SecureStorage> m_secureStorage;
    std::unique_ptr<WindowEffects> m_windowEffects;
    std::unique_ptr<PackageInfo> m_packageInfo;
    std::unique_ptr<PathProvider> m_pathProvider;
    std::unique_ptr<DisplayInformation> m_displayInformation;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<AppleSignIn> m_appleSignIn;
    std::unique_ptr<UrlLauncher> m_urlLauncher;
    std::unique_ptr<WindowManager> m_windowManager;
};

} // namespace toolkit
