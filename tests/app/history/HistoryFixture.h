/*
 * Gives history tests a file-backed store and a settable clock by overriding two providers in the
 * constructor. Entries go straight into the database, past the notifier, so a test has to load or
 * wait before it sees them. WorkerHold blocks the store's worker, which lets a test look at a load
 * half done.
 */
#pragma once

#include "app/core/database/AppDatabaseProvider.h"
#include "app/providers/HistoryProviders.h"
#include "tests/app/history/StoredSession.h"
#include "tests/app/services/summary/SummaryFixture.h"

#include <QTemporaryDir>

#include <future>

inline const QString kHistoryUser = QStringLiteral("user-1");
inline const QString kOtherHistoryUser = QStringLiteral("user-2");

// The signed-in user (user-1) of the summary fixture with a history store in a real SQLite
// file and a fixed "now" (the test runs in Europe/Berlin).
class HistoryFixture : public SummaryFixture {
protected:
    HistoryFixture() {
        container.overrideWith(appDatabaseProvider, database);
        container.overrideWith(historyClockProvider, [this](toolkit::state::Ref&) {
            // Reads the member at each call, so a test can move the clock by assigning to now.
            return std::function<QDateTime()>([this] { return now; });
        });
    }

    static QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
    }

    HistoryEntry addEntry(const QDateTime& start, const QString& original,
                          const QString& user = kHistoryUser,
                          std::optional<QString> preview = std::nullopt) {
        return testsupport::runCoro(database->addHistoryEntry(HistoryEntriesCompanion::insert(
            start.toMSecsSinceEpoch(), QStringLiteral("en"), QStringLiteral("zh"), original,
            QStringLiteral("译文 ") + original, user,
            std::optional<qint64>(start.toMSecsSinceEpoch() + 65000), std::move(preview))));
    }

    HistoryNotifier& history() { return container.notifier(historyNotifierProvider); }

    // The notifier after its first load for the signed-in user has landed.
    HistoryNotifier& loadedHistory() {
        // An empty list does not satisfy this, so an entry of the signed-in user must be stored
        // first.
        HistoryNotifier& list = history();
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return !list.state().isLoading && list.state().allEntries.size() > 0; }));
        return list;
    }

    static std::vector<QString> originals(const SharedList<HistoryEntry>& entries) {
        std::vector<QString> texts;
        for (const HistoryEntry& entry : entries) {
            texts.push_back(entry.originalText);
        }
        return texts;
    }

    // Holds the store's one worker until released: what is posted meanwhile waits behind it.
    class WorkerHold {
    public:
        explicit WorkerHold(AppDatabase& database) {
            m_done = toolkit::SharedFuture<int>::fromTask(
                database.run<int>([waiting = m_release.get_future().share()](SQLite::Database&) {
                    waiting.wait();
                    return 0;
                }));
        }
        // Frees the worker even when a failed assert leaves the test early.
        ~WorkerHold() { release(); }
        // May be called again: the flag guards set_value(), which throws the second time. Returns
        // once the blocking task has ended.
        void release() {
            if (!m_released) {
                m_released = true;
                m_release.set_value();
                testsupport::runFuture(m_done);
            }
        }

    private:
        std::promise<void> m_release;
        toolkit::SharedFuture<int> m_done;
        bool m_released = false;
    };

    // The order of these members matters: path is built from directory, and database from path.
    QTemporaryDir directory;
    QString path = directory.filePath(QStringLiteral("history.sqlite"));
    std::shared_ptr<AppDatabase> database = std::make_shared<AppDatabase>(path);
    // Wednesday 18 March 2026, 10:00 local time.
    QDateTime now = local(2026, 3, 18, 10);
};
