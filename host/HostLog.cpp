/*
 * Defines the logging categories that the header declares, once for the whole program.
 */
#include "host/HostLog.h"

namespace host::log {

// The shared prefix lets one filter rule reach them together: "orvanta.host.*.debug=false"
// silences the debug lines of every category here, while a full name addresses a single one.
Q_LOGGING_CATEGORY(appDelegate, "orvanta.host.AppDelegate")
Q_LOGGING_CATEGORY(mainWindow, "orvanta.host.MainWindow")
Q_LOGGING_CATEGORY(startup, "orvanta.host.main")
Q_LOGGING_CATEGORY(channelPlugins, "orvanta.host.ChannelPluginRegistration")
Q_LOGGING_CATEGORY(singleInstance, "orvanta.host.SingleInstanceLock")
Q_LOGGING_CATEGORY(applicationLifecycle, "orvanta.host.ApplicationLifecycleChannel")
Q_LOGGING_CATEGORY(desktopUpdate, "orvanta.host.DesktopUpdateChannel")
Q_LOGGING_CATEGORY(updater, "orvanta.host.DirectUpdaterController")
Q_LOGGING_CATEGORY(appIdentity, "orvanta.host.AppIdentityChannel")
Q_LOGGING_CATEGORY(captureChannel, "orvanta.host.ScreenCaptureChannel")
Q_LOGGING_CATEGORY(captureManager, "orvanta.host.ScreenCaptureManager")
Q_LOGGING_CATEGORY(pulseBackend, "orvanta.host.PulseCaptureBackend")

} // namespace host::log
