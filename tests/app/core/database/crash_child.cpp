// Child process of the crash-safety test: begins a caption session and checkpoints without
// end, printing the last segment number of each checkpoint once it has committed. The test
// kills it at random moments.
#include "app/core/repositories/CaptionRepository.h"

#include "toolkit/async/SharedFuture.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

CaptionSegment numbered(qint64 n, qint64 revision, CaptionStatus status) {
    return CaptionSegment(QStringLiteral("seg-%1").arg(n), CaptionKind::source, n / 500,
                          QStringLiteral("system"), revision, QStringLiteral("seg-%1").arg(n),
                          status, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt);
}

QCoro::Task<void> writeForever(CaptionRepository& repository) {
    const QString user = QStringLiteral("crash-user");
    const QString session = QStringLiteral("crash-user-1000");
    const QString source = QStringLiteral("en");
    const QString target = QStringLiteral("zh");
    auto begun = repository.begin(session, user, 1000, source, target);
    co_await std::move(begun);
    std::printf("begun\n");
    std::fflush(stdout);
    qint64 next = 0;
    QHash<QString, qint64> ordinals;
    for (qint64 round = 0;; ++round) {
        std::vector<CaptionSegment> batch;
        if (next > 0) {
            // The previous batch's last segment settles: an upsert of an existing key.
            batch.push_back(numbered(next - 1, 2, CaptionStatus::completed));
        }
        const qint64 size = round % 9 == 8 ? 230 : 1 + round % 5; // now and then two chunks
        for (qint64 i = 0; i < size; ++i, ++next) {
            auto segment = numbered(next, 1, CaptionStatus::partial);
            if (round % 2 == 0) {
                ordinals.insert(segment.key(), next);
            }
            batch.push_back(std::move(segment));
        }
        auto written = repository.checkpoint(user, session, std::move(batch), ordinals);
        co_await std::move(written);
        std::printf("%lld\n", static_cast<long long>(next - 1));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    auto database = std::make_shared<AppDatabase>(QString::fromLocal8Bit(argv[1]));
    CaptionRepository repository(database);
    auto run = toolkit::SharedFuture<void>::fromTask(writeForever(repository));
    run.then(&app, [&] {
        try {
            run.result();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "crash child failed: %s\n", error.what());
        }
        app.exit(1);
    });
    return app.exec();
}
