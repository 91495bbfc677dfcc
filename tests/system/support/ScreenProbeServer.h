#pragma once

#include <QObject>

class QLocalServer;

// Answers each connection on a local socket with one JSON dump of the text the visible
// windows show (see VisibleTextDump), then closes it.
class ScreenProbeServer : public QObject {
    Q_OBJECT

public:
    ScreenProbeServer(const QString& path, QObject* parent);

private:
    void answerNext();

    QLocalServer* m_server;
};
