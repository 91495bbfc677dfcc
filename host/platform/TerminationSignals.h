#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread. The signal handler
// only writes the signal's number to a pipe; a QSocketNotifier reads it in the event loop.
// One instance at a time (a signal handler can only reach static state).
class TerminationSignals : public QObject {
    Q_OBJECT
public:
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
