#pragma once

#include <QObject>

#include <functional>

class ApplicationControl;
class QWidget;

namespace host {
class DesktopUpdateChannel;
}

// The application delegate: every way of quitting (closing the main window, Ctrl+Q, the
// library's requestQuit, SIGTERM/SIGINT/SIGHUP) ends in requestTermination, and only its
// termination check decides whether the process ends. A normal quit asks the library
// through the quit hook and ends the process only with the library's yes and a valid exit
// permit from the safety gate. Closing the last window never quits by itself.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { now, cancel, later };
    // Takes the completion that receives the library's answer.
    using QuitHook = std::function<void(std::function<void(bool)>)>;

    explicit AppDelegate(ApplicationControl& control, QObject* parent = nullptr);

    // Set by the main window's wiring; none before it and after the window has gone.
    void setDesktopUpdate(host::DesktopUpdateChannel* channel) { m_desktopUpdate = channel; }
    void setPrepareNormalQuit(QuitHook hook) { m_prepareNormalQuit = std::move(hook); }
    bool quitPending() const { return m_quitPending; }

    // Once the main window is wired: the appearance, on `mainWindow` when there is one.
    void applicationDidFinishLaunching(QWidget* mainWindow);
    void configureAppAppearance(QWidget* mainWindow);

    // Runs the termination check and acts on its answer.
    void requestTermination();

    // The termination check.
    TerminateReply applicationShouldTerminate();

    // The answer to a check that said `later`.
    void replyToShouldTerminate(bool terminate);

private:
    // The library answered (or the time-out did); decides the deferred termination.
    void completeNormalQuit(bool agreed);

    ApplicationControl& m_control;
    host::DesktopUpdateChannel* m_desktopUpdate = nullptr;
    QuitHook m_prepareNormalQuit;
    bool m_quitPending = false;
};
