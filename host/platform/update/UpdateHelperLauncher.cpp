#include "host/platform/update/UpdateHelperLauncher.h"

#include <QProcess>

namespace host {

bool ProcessUpdateHelperLauncher::launch(const Request& request) {
    QProcess process;
    process.setProgram(m_helperPath);
    process.setArguments({QStringLiteral("--wait-pid"), QString::number(request.processId),
                          QStringLiteral("--install"), request.installRoot,
                          QStringLiteral("--staged"), request.stagedTree});
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace host
