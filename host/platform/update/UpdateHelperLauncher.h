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
};

// orvanta-update-helper beside the running program, started detached so it outlives it.
class ProcessUpdateHelperLauncher final : public UpdateHelperLauncher {
public:
    static inline const QString kHelperName = QStringLiteral("orvanta-update-helper");

    explicit ProcessUpdateHelperLauncher(QString helperPath)
        : m_helperPath(std::move(helperPath)) {}

    bool launch(const Request& request) override;

private:
    QString m_helperPath;
};

} // namespace host
