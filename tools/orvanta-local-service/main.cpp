// orvanta-local-service --port N [--accounts FILE]
//
// The service's endpoint families on 127.0.0.1:N for running the real program locally
// (ORVANTA_SERVICE_ORIGIN=http://127.0.0.1:N). The first line on stdout is the origin; with
// --port 0 the system chooses the port and that line tells which.
// Without --accounts it serves one account: demo@orvanta.test / orvanta-demo.

#include "tests/fake_service/EndpointSet.h"
#include "tests/fake_service/FakeService.h"
#include "tools/orvanta-local-service/LocalAccounts.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvanta-local-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the account endpoints on 127.0.0.1 for local runs."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                                        QStringLiteral("N"));
    const QCommandLineOption accountsOption(
        QStringLiteral("accounts"),
        QStringLiteral("JSON list of {email, password, nickname[, userId]}."),
        QStringLiteral("FILE"));
    parser.addOption(portOption);
    parser.addOption(accountsOption);
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!parser.isSet(portOption) || !portOk || port > 65535) {
        std::fputs("orvanta-local-service: --port N (0-65535) is required\n", stderr);
        return 2;
    }

    QList<fakeservice::AuthEndpoints::Account> accounts;
    try {
        accounts = parser.isSet(accountsOption)
                       ? localaccounts::readAccountsFile(parser.value(accountsOption))
                       : localaccounts::defaultAccounts();
    } catch (const localaccounts::AccountsFileError& error) {
        std::fprintf(stderr, "orvanta-local-service: %s\n", error.what());
        return 2;
    }

    fakeservice::FakeService service(static_cast<quint16>(port));
    if (service.port() == 0) {
        std::fprintf(stderr, "orvanta-local-service: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    service.setRecording(false);
    fakeservice::EndpointSet endpoints(service);
    for (const auto& account : accounts) {
        endpoints.auth.addAccount(account);
    }
    // Stands in for the mail of one-time codes (recovery and re-authentication).
    endpoints.deletion.mailCode = [](const QString& email, const QString& code) {
        std::fprintf(stderr, "orvanta-local-service: one-time code for %s: %s\n", qPrintable(email),
                     qPrintable(code));
    };

    std::printf("%s\n", qPrintable(service.origin().toString()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
