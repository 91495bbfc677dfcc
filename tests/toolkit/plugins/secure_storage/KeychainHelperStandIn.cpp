// keychain_helper_stand_in [--idle-ms N] [--journal FILE] [--fail REASON] [--exit-once FILE]
//                          [--silent] [--crash]
// Answers like the keychain helper, from a keychain in memory that lives as long as the
// process, adding "start" and "end" lines to the journal as it starts and ends; or, as asked: fails
// every operation with REASON; the first time (FILE absent, then made) ends without answering as
// soon as a request arrives; answers nothing; or aborts at the first request.
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"
#include "toolkit/plugins/secure_storage/KeychainHelperServer.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

QString valueAfter(const QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
    return at > 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    std::string line;
    if (arguments.contains(QStringLiteral("--silent"))) {
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    if (arguments.contains(QStringLiteral("--crash"))) {
        std::getline(std::cin, line);
        std::abort();
    }
    const QString marker = valueAfter(arguments, QStringLiteral("--exit-once"));
    if (!marker.isEmpty() && !QFile::exists(marker)) {
        QFile(marker).open(QIODevice::WriteOnly);
        std::getline(std::cin, line);
        return 0;
    }
    toolkit::InMemorySecureStorage storage;
    const QString reason = valueAfter(arguments, QStringLiteral("--fail"));
    if (!reason.isEmpty()) {
        for (const auto operation : {toolkit::InMemorySecureStorage::Operation::read,
                                     toolkit::InMemorySecureStorage::Operation::write,
                                     toolkit::InMemorySecureStorage::Operation::remove}) {
            storage.setFailing(operation, QString(), true);
        }
        storage.setFailureReason(reason == QLatin1String("locked")
                                     ? toolkit::SecureStorageError::Reason::locked
                                 : reason == QLatin1String("unavailable")
                                     ? toolkit::SecureStorageError::Reason::unavailable
                                     : toolkit::SecureStorageError::Reason::failed);
    }
    const QString journal = valueAfter(arguments, QStringLiteral("--journal"));
    const auto note = [&journal](const char* line) {
        QFile file(journal);
        if (!journal.isEmpty() && file.open(QIODevice::Append)) {
            file.write(line);
        }
    };
    note("start\n");
    const QString idle = valueAfter(arguments, QStringLiteral("--idle-ms"));
    toolkit::KeychainHelperServer server(
        storage, STDIN_FILENO, STDOUT_FILENO,
        std::chrono::milliseconds(idle.isEmpty() ? 10'000 : idle.toInt()));
    QObject::connect(&server, &toolkit::KeychainHelperServer::finished, &application,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    const int status = application.exec();
    note("end\n");
    return status;
}
