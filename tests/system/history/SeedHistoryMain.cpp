// Stores saved sessions in a history database the way the session engine does (through the
// real caption repository), so a system test can start the program with history to show.
// Usage: seed-history DATABASE USER_ID SENTENCES
#include "app/core/database/AppDatabase.h"
#include "app/core/repositories/CaptionRepository.h"
#include "tests/app/history/StoredSession.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool counted = false;
    const int sentences = arguments.size() == 4 ? arguments[3].toInt(&counted) : 0;
    if (!counted || sentences < 1) {
        std::fputs("usage: seed-history DATABASE USER_ID SENTENCES\n", stderr);
        return 2;
    }
    try {
        auto database = std::make_shared<AppDatabase>(arguments[1]);
        CaptionRepository captions(database);
        const qint64 started = QDateTime::currentMSecsSinceEpoch() - sentences * 1000LL - 60000;
        const HistoryEntry entry = testsupport::storeCaptionSession(
            captions, arguments[2], QStringLiteral("seeded-session"), started, sentences);
        std::printf("%lld\n", static_cast<long long>(entry.id));
        database->close();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "seed-history: %s\n", failure.what());
        return 1;
    }
    return 0;
}
