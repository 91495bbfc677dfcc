#pragma once

#include <QLoggingCategory>

// The host's logging categories, one per type, all under orvanta.host. Each line keeps the
// type's own prefix ("ScreenCaptureManager: Stopping capture..."), so the message pattern
// the program sets shows just the text.
namespace host::log {

Q_DECLARE_LOGGING_CATEGORY(appDelegate)
Q_DECLARE_LOGGING_CATEGORY(mainWindow)
Q_DECLARE_LOGGING_CATEGORY(startup)
Q_DECLARE_LOGGING_CATEGORY(channelPlugins)
Q_DECLARE_LOGGING_CATEGORY(singleInstance)
Q_DECLARE_LOGGING_CATEGORY(applicationLifecycle)
Q_DECLARE_LOGGING_CATEGORY(desktopUpdate)
Q_DECLARE_LOGGING_CATEGORY(updater)
Q_DECLARE_LOGGING_CATEGORY(appIdentity)
Q_DECLARE_LOGGING_CATEGORY(captureChannel)
Q_DECLARE_LOGGING_CATEGORY(captureManager)
Q_DECLARE_LOGGING_CATEGORY(pulseBackend)

} // namespace host::log
