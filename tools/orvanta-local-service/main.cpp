// orvanta-local-service --port N [--accounts FILE] [--captions FILE] [--caption-rows N]
//                       [--start-replies FILE] [--release FILE]
//
// A local stand-in of the captioning service on 127.0.0.1:N, and only there, for running the
// real program on a machine without the service (ORVANTA_SERVICE_ORIGIN=http://127.0.0.1:N).
// Prints, one per line: the origin (with --port 0 the system chooses the port and this line
// tells which), then the e-mail address and the password of the local account it makes at
// start. --accounts adds the accounts of a JSON list of {email, password, nickname[, userId]}.
// Live captions come from PocketSphinx (US English, no translation); --captions replaces it
// with a fixed JSON list of {"type", "data"} messages sent after each started task;
// --caption-rows N with N settled rows (a sentence and its translation each), sent as fast as
// the program reads them, for measuring it under a long session.
// --start-replies answers the n-th start command of the run by entry n of a JSON list of
// {"type": "status" or "error", "data"}: a status's data goes over the started reply, an error
// refuses the start; later starts get the usual reply. Summaries
// are extractive, made without a model. Everything is kept in memory only.

#include "tests/fake_service/EndpointSet.h"
#include "tests/fake_service/FakeService.h"
#include "tools/orvanta-local-service/ExtractiveSummarizer.h"
#include "tools/orvanta-local-service/LocalAccounts.h"
#include "tools/orvanta-local-service/LocalCaptionRows.h"
#include "tools/orvanta-local-service/LocalCaptions.h"
#include "tools/orvanta-local-service/LocalRelease.h"
#include "tools/orvanta-local-service/LocalStartReplies.h"
#include "tools/orvanta-local-service/SphinxRecognizer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

void serviceLog(const QString& line) {
    std::fprintf(stderr, "orvanta-local-service: %s\n", qPrintable(line));
}

QString localSummary(const QString& text, const QString& kind) {
    const QString summary = localsummary::ExtractiveSummarizer::summarize(text, kind);
    // The text itself stays out of the log.
    serviceLog(QStringLiteral("%1 summary of %2 characters made by the stand-in's extractive "
                              "method, not by an AI model")
                   .arg(kind)
                   .arg(text.size()));
    return summary;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvanta-local-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local stand-in of the captioning service on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                                        QStringLiteral("N"));
    const QCommandLineOption accountsOption(
        QStringLiteral("accounts"),
        QStringLiteral("More accounts: a JSON list of {email, password, nickname[, userId]}."),
        QStringLiteral("FILE"));
    const QCommandLineOption captionsOption(
        QStringLiteral("captions"),
        QStringLiteral("Instead of recognising speech, send this JSON list of realtime messages "
                       "after each started task."),
        QStringLiteral("FILE"));
    const QCommandLineOption captionRowsOption(
        QStringLiteral("caption-rows"),
        QStringLiteral("Instead of recognising speech, send N settled caption rows (a sentence "
                       "and its translation each) after each started task."),
        QStringLiteral("N"));
    const QCommandLineOption startRepliesOption(
        QStringLiteral("start-replies"),
        QStringLiteral("Answer the n-th start command with entry n of this JSON list of "
                       "{\"type\": \"status\" or \"error\", \"data\"} messages."),
        QStringLiteral("FILE"));
    const QCommandLineOption releaseOption(
        QStringLiteral("release"),
        QStringLiteral("Answer each version check with the release this JSON file names, "
                       "{version, build[, mandatory, release_notes, download_url]}, once it "
                       "exists."),
        QStringLiteral("FILE"));
    parser.addOption(portOption);
    parser.addOption(accountsOption);
    parser.addOption(captionsOption);
    parser.addOption(captionRowsOption);
    parser.addOption(startRepliesOption);
    parser.addOption(releaseOption);
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!parser.isSet(portOption) || !portOk || port > 65535) {
        serviceLog(QStringLiteral("--port N (0-65535) is required"));
        return 2;
    }

    bool rowsOk = false;
    const int captionRows = parser.value(captionRowsOption).toInt(&rowsOk);
    if (parser.isSet(captionRowsOption) && (!rowsOk || captionRows < 1)) {
        serviceLog(QStringLiteral("--caption-rows N needs a count of at least 1"));
        return 2;
    }
    const bool scripted = parser.isSet(captionsOption) || parser.isSet(captionRowsOption);

    QList<fakeservice::AuthEndpoints::Account> accounts;
    QList<nlohmann::json> captions;
    QList<nlohmann::json> startReplies;
    try {
        accounts = localaccounts::withLocalAccount(
            parser.isSet(accountsOption)
                ? localaccounts::readAccountsFile(parser.value(accountsOption))
                : QList<fakeservice::AuthEndpoints::Account>());
        if (parser.isSet(captionsOption)) {
            captions = localcaptions::readCaptionsFile(parser.value(captionsOption));
        }
        if (parser.isSet(startRepliesOption)) {
            startReplies = localcaptions::readStartRepliesFile(parser.value(startRepliesOption));
        }
    } catch (const std::runtime_error& error) {
        serviceLog(QString::fromUtf8(error.what()));
        return 2;
    }
    const localspeech::SphinxModel model = localspeech::SphinxModel::debianEnglish();
    if (!scripted && !model.missingFiles().isEmpty()) {
        serviceLog(QStringLiteral("the speech model is missing (%1): install pocketsphinx-en-us, "
                                  "or pass --captions FILE")
                       .arg(model.missingFiles().join(QStringLiteral(", "))));
        return 1;
    }

    fakeservice::FakeService service(static_cast<quint16>(port));
    if (service.port() == 0) {
        serviceLog(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));
        return 1;
    }
    // A long-running stand-in keeps no record of requests, commands or audio.
    service.setRecording(false);
    fakeservice::EndpointSet endpoints(service);
    endpoints.realtime.recording = false;
    for (const auto& account : accounts) {
        endpoints.auth.addAccount(account);
    }
    if (parser.isSet(captionsOption)) {
        endpoints.realtime.captionsPerTask = captions;
    }
    localcaptions::LocalCaptionRows rows(endpoints.realtime,
                                         parser.isSet(captionRowsOption) ? captionRows : 0);
    QObject::connect(
        &rows, &localcaptions::LocalCaptionRows::allSent, [captionRows](int, int task) {
            serviceLog(
                QStringLiteral("sent %1 caption rows of task %2").arg(captionRows).arg(task));
        });
    if (!scripted) {
        endpoints.realtime.recognizerFactory =
            [model]() -> std::unique_ptr<fakeservice::Recognizer> {
            return std::make_unique<localspeech::SphinxRecognizer>(model);
        };
    }
    localcaptions::LocalStartReplies replies(endpoints.realtime, startReplies);
    if (parser.isSet(releaseOption)) {
        const QString path = parser.value(releaseOption);
        const fakeservice::VersionEndpoints::Release running = endpoints.versions.latest;
        endpoints.versions.refreshLatest = [path, running](auto& latest) {
            try {
                latest = localrelease::readReleaseFile(path).value_or(running);
            } catch (const localrelease::ReleaseFileError& error) {
                serviceLog(QString::fromUtf8(error.what()));
                latest = running;
            }
            serviceLog(QStringLiteral("version check answered with the latest release %1+%2")
                           .arg(latest.version)
                           .arg(latest.build));
        };
    }
    // The consent dialogs name who processes what: here, this computer.
    endpoints.consent.requirements[QStringLiteral("realtime_audio")].providers = {
        QStringLiteral("PocketSphinx on this computer")};
    endpoints.consent.requirements[QStringLiteral("ai_summary")].providers = {
        QStringLiteral("Extractive summary on this computer")};
    endpoints.summary.summarize = [](const QString& text, const QString& kind, const QString&) {
        return localSummary(text, kind);
    };
    // Stands in for the mail of one-time codes (recovery and re-authentication).
    endpoints.deletion.mailCode = [](const QString& email, const QString& code) {
        serviceLog(QStringLiteral("one-time code for %1: %2").arg(email, code));
    };

    std::printf("%s\n", qPrintable(service.origin().toString()));
    std::printf("e-mail: %s\npassword: %s\n", qPrintable(accounts.front().email),
                qPrintable(accounts.front().password));
    std::fflush(stdout);
    // After the origin: scripts that merge both streams read the origin off the first line.
    if (!scripted) {
        serviceLog(QStringLiteral("live captions by PocketSphinx (US English, no translation): "
                                  "they show the road, not caption quality"));
    }
    return QCoreApplication::exec();
}
