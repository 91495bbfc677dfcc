#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread. The signal handler
// only writes the signal's number to a pipe; a QSocketNotifier reads it in the event loop.
// One instance at a time (a signal handler can only reach static state).
//
// A signal that comes before the handler exists would end the process at once. So main
// blocks the three signals first thing (threads started later inherit the block, so only
// the main thread ever takes them); the constructor installs the handler and then unblocks
// them, and a signal held back meanwhile arrives through the pipe like any later one.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Holds SIGTERM, SIGINT and SIGHUP back in the calling thread until an instance exists.
    static void blockUntilHandled();

    // Throws StateError when another instance exists or the pipe cannot be made.
    explicit TerminationSignals(QObject* parent = nullptr);
    // Gives the three signals back their default handling.
    ~TerminationSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};
