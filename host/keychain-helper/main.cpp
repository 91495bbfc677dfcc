// orvanta-keychain: the program's keychain operations in a process of their own, so that the
// keychain's libraries never load into the program. Requests come on standard input, answers
// leave on standard output (KeychainHelperServer); it ends when its input closes or once it
// has sat idle a while. Started by the program (KeychainProcessStorage), not by hand.
#include "toolkit/plugins/secure_storage/KeychainHelperServer.h"
#include "toolkit/plugins/secure_storage/KeychainSecureStorage.h"

#include <QCoreApplication>

#include <csignal>
#include <unistd.h>

namespace {

// Longer than the pauses between the operations of one sign-in or sign-out.
constexpr std::chrono::seconds kIdleExit{10};

} // namespace

int main(int argc, char** argv) {
    // A program that has gone away ends a write with an error, not the helper with a signal.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    // --service NAME: the entries of another service than the program's (tests).
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype named = arguments.indexOf(QStringLiteral("--service"));
    toolkit::KeychainSecureStorage storage(named > 0 && named + 1 < arguments.size()
                                               ? arguments.at(named + 1)
                                               : toolkit::KeychainSecureStorage::kDefaultService);
    toolkit::KeychainHelperServer server(storage, STDIN_FILENO, STDOUT_FILENO, kIdleExit);
    QObject::connect(&server, &toolkit::KeychainHelperServer::finished, &application,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    return application.exec();
}
