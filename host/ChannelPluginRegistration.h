#pragma once

class QWidget;

namespace toolkit {
class PluginRegistry;
}

// Registers the toolkit plug-ins, in this order: keychain, window effects, version
// information, application folders, display information, preferences, Apple sign-in
// (switched off), SQLite (nothing to register), URL opening, window management. The window
// plug-ins act on `window`.
void RegisterChannelPlugins(toolkit::PluginRegistry& registry, QWidget& window);
