#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;

// One running copy per user. The first instance holds a lock file in the runtime folder and
// listens on a local socket beside it (reachable by this user only); a later launch fails to
// take the lock, asks the first one to come to the front and exits. A lock left by a copy
// that died is taken over.
class SingleInstanceLock : public QObject {
    Q_OBJECT
public:
    static inline const QString kDefaultName = QStringLiteral("com.orvanta.app");
    static constexpr std::chrono::milliseconds kRequestTimeout{2'000};

    explicit SingleInstanceLock(QString directory = defaultDirectory(), QString name = kDefaultName,
                                QObject* parent = nullptr);
    ~SingleInstanceLock() override;

    // The user's runtime folder ($XDG_RUNTIME_DIR), else the temporary folder.
    static QString defaultDirectory();

    // True when this is the first instance; it then serves raise requests.
    bool tryAcquire();
    bool isAcquired() const { return m_acquired; }

    // From a later instance: asks the first to raise its window. Answers whether the request
    // was delivered within `timeout`.
    bool requestRaise(std::chrono::milliseconds timeout = kRequestTimeout) const;

    QString socketPath() const;

Q_SIGNALS:
    // A later launch asked for the window.
    void raiseRequested();

private:
    void serve();

    QString m_directory;
    QString m_name;
    QLockFile m_lockFile;
    QLocalServer* m_server = nullptr;
    bool m_acquired = false;
};
