#pragma once

#include <QString>

namespace host {

// Starts the program that replaces the install folder once this process has ended.
class UpdateHelperLauncher {
public:
    struct Request {
        qint64 processId = 0;
        QString installRoot;
        QString stagedTree;
    };

    virtual ~UpdateHelperLauncher() = default;
    // False when the helper could not be started; nothing has changed then.
    virtual bool launch(const Request& request) = 0;
    // Ends the helper started last while it still waits for this process; true when no
    // helper is left waiting. The helper changes nothing before this process has ended, so
    // one stopped while this process runs has changed nothing.
    virtual bool stop() = 0;
};

// orvanta-update-helper beside the running program, started detached so it outlives it.
class ProcessUpdateHelperLauncher final : public UpdateHelperLauncher {
public:
    static inline const QString kHelperName = QStringLiteral("orvanta-update-helper");

    explicit ProcessUpdateHelperLauncher(QString helperPath)
        : m_helperPath(std::move(helperPath)) {}
    ~ProcessUpdateHelperLauncher() override;
    ProcessUpdateHelperLauncher(const ProcessUpdateHelperLauncher&) = delete;
    ProcessUpdateHelperLauncher& operator=(const ProcessUpdateHelperLauncher&) = delete;

    bool launch(const Request& request) override;
    bool stop() override;

private:
    QString m_helperPath;
    // Process descriptor of the helper started last, or -1.
    int m_helper = -1;
    bool m_waiting = false;
};

} // namespace host
