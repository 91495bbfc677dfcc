#include "toolkit/plugins/url_launcher/XdgUrlLauncher.h"

#include "toolkit/async/SharedFuture.h"

#include <QProcess>
#include <QTimer>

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

    // The process has no parent: it may outlive this launcher while it finishes.
    auto* process = new QProcess();
    process->setProgram(m_program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    Promise<bool> outcome;
    auto* bound = new QTimer(process);
    bound->setSingleShot(true);
    QObject::connect(process, &QProcess::finished, process,
                     [outcome](int exitCode, QProcess::ExitStatus status) mutable {
                         outcome.setValue(status == QProcess::NormalExit && exitCode == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [outcome](QProcess::ProcessError error) mutable {
                         if (error == QProcess::FailedToStart) {
                             outcome.setValue(false);
                         }
                     });
    QObject::connect(bound, &QTimer::timeout, process,
                     [outcome]() mutable { outcome.setValue(false); });

    bound->start(m_timeout);
    process->start();
    const bool opened = co_await outcome.future();

    bound->stop();
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
    } else {
        // Still running after the bound: stop the helper and free it once it has ended.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->kill();
    }
    co_return opened;
}

} // namespace toolkit
