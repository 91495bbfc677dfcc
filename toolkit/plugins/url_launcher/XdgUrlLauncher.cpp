#include "toolkit/plugins/url_launcher/XdgUrlLauncher.h"

#include "toolkit/async/SignalWithin.h"

#include <QProcess>
#include <QStandardPaths>

namespace toolkit {

XdgUrlLauncher::XdgUrlLauncher(QString program, std::chrono::milliseconds timeout)
    : m_program(std::move(program))
    , m_timeout(timeout) {}

QCoro::Task<bool> XdgUrlLauncher::launch(const QUrl& url) {
    // A relative address could reach the helper as an option ("--help"), so only absolute
    // addresses with a scheme are handed over.
    if (!url.isValid() || url.isRelative() || url.scheme().isEmpty()) {
        co_return false;
    }

    // Qt reports a helper that cannot be run without a finished signal; find it first.
    const QString program = QStandardPaths::findExecutable(m_program);
    if (program.isEmpty()) {
        co_return false;
    }

    // The process has no parent: it may outlive this launcher while it finishes.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();

    if (process->state() != QProcess::NotRunning) {
        co_await signalWithin(process, &QProcess::finished, m_timeout);
    }

    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        co_return process->error() != QProcess::FailedToStart &&
            process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    }
    // Still running after the bound: stop the helper and free it once it has ended.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
    co_return false;
}

} // namespace toolkit
