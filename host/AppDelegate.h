#pragma once

#include <QObject>

class ApplicationControl;

// The application delegate: every way of quitting (closing the main window, Ctrl+Q, the
// library's requestQuit, SIGTERM/SIGINT/SIGHUP) ends in requestTermination, and only its
// termination check decides whether the process ends. Closing the last window never quits
// by itself.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { now, cancel, later };

    explicit AppDelegate(ApplicationControl& control, QObject* parent = nullptr);

    // Runs the termination check and acts on its answer.
    void requestTermination();

    // The termination check.
    TerminateReply applicationShouldTerminate();

    // The answer to a check that said `later`.
    void replyToShouldTerminate(bool terminate);

private:
    ApplicationControl& m_control;
};
