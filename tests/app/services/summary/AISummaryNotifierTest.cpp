/*
 * Drives the summary notifier end to end: a generation goes through the HTTP client to the fake
 * service, and its outcome is checked in the notifier's state and in the history row on disk.
 * Every test begins signed in as user-1 with one history entry of that user. Where work has to
 * overlap, a generation is started as a shared future, the test waits until the service has
 * counted the request, acts, and then lets the delayed reply arrive. The rule behind the checks is
 * that a summary is shown only when the user's own row has taken it.
 */
#include "tests/app/services/summary/SummaryFixture.h"

#include "app/core/database/AppDatabaseProvider.h"
#include "app/core/repositories/HistoryRepository.h"
#include "app/providers/AISummaryProviders.h"

#include <QTemporaryDir>

namespace {

using fakeservice::Reply;
using testsupport::runCoro;
using testsupport::waitUntil;

const QString kSummarize = QStringLiteral("/ai/summarize");
const QString kNetworkText = QStringLiteral("网络连接失败，请检查网络设置");
const QString kGenerateFailedText = QStringLiteral("生成总结时发生错误");
const QString kUser1 = QStringLiteral("user-1");

// Answers with a complete reply after the given delay. The kind in the body is fixed at basic
// whichever kind was asked for, so a keywords generation answered by it also shows that the result
// is filed under the requested kind.
Reply slowSummaryReply(const char* summary, std::chrono::milliseconds delay) {
    Reply reply = Reply::json(200, {{"summary", summary},
                                    {"summary_type", "basic"},
                                    {"original_length", 61},
                                    {"summary_length", 2},
                                    {"processing_time_ms", 5},
                                    {"usage_info", nlohmann::json::object()}});
    reply.delay = delay;
    return reply;
}

// The summary state over a real SQLite file, with the fake service answering summaries.
class AISummaryNotifierTest : public SummaryFixture {
protected:
    AISummaryNotifierTest() {
        // The client takes its timeout when its provider builds it, so this has to be set before
        // the notifier is used. The fixture's one second would cut off the replies that are
        // delayed by 1500 ms.
        summaryTimeout = 10s;
        container.overrideWith(appDatabaseProvider, database);
        entry = addEntry(kUser1);
    }

    qint64 addEntry(const QString& user) {
        return runCoro(database->addHistoryEntry(HistoryEntriesCompanion::insert(
                           1000, QStringLiteral("en"), QStringLiteral("zh"), kLongText,
                           QStringLiteral("译文"), user)))
            .id;
    }

    AISummaryNotifier& summaries() { return container.notifier(aiSummaryProvider); }

    // The user's entry as a second connection to the same file reads it.
    std::optional<HistoryEntry> stored(qint64 id, const QString& user = kUser1) {
        // A fresh connection sees what has reached the file, so text held only in the notifier's
        // memory cannot satisfy a check. The query lists rows that have a summary; an empty result
        // therefore means either that the user has no such row or that the row carries no summary.
        AppDatabase reader(directory.filePath(QStringLiteral("history.sqlite")));
        for (const HistoryEntry& row : runCoro(reader.getHistoryEntriesWithSummary(user))) {
            if (row.id == id) {
                return row;
            }
        }
        return std::nullopt;
    }

    void generate(AISummaryNotifier& summary, qint64 id, SummaryType type) {
        runCoro(summary.generateSummary(id, QStringLiteral("zh"), type, kLongText));
    }

    // Declared before the database, because members are initialised in this order and the database
    // path is taken from the directory.
    QTemporaryDir directory;
    std::shared_ptr<AppDatabase> database =
        std::make_shared<AppDatabase>(directory.filePath(QStringLiteral("history.sqlite")));
    qint64 entry = 0;
};

} // namespace

TEST_F(AISummaryNotifierTest, OneGenerationPerEntryAndKindAtATime) {
    service.setReply("POST", kSummarize, slowSummaryReply("要点", 300ms));
    AISummaryNotifier& summary = summaries();

    auto first = toolkit::SharedFuture<void>::fromTask(
        summary.generateSummary(entry, QStringLiteral("zh"), SummaryType::basic, kLongText));
    auto second = toolkit::SharedFuture<void>::fromTask(
        summary.generateSummary(entry, QStringLiteral("zh"), SummaryType::basic, kLongText));
    auto otherKind = toolkit::SharedFuture<void>::fromTask(
        summary.generateSummary(entry, QStringLiteral("zh"), SummaryType::keywords, kLongText));
    // The flags are expected straight after the calls, before the test waits for anything, so a
    // generation has to mark its entry and kind before it first suspends.
    EXPECT_TRUE(summary.state().isGenerating(entry, SummaryType::basic));
    EXPECT_TRUE(container.read(isGeneratingProvider({entry, SummaryType::keywords})));
    ASSERT_TRUE(waitUntil(
        [&] { return first.isFinished() && second.isFinished() && otherKind.isFinished(); }));

    // Three calls make two requests: the second call for basic sends nothing of its own, yet its
    // future still finishes. Keywords is a separate task and is not held back.
    EXPECT_EQ(service.count("POST", kSummarize), 2);
    EXPECT_TRUE(summary.state().loadingTasks.empty());
    EXPECT_EQ(summary.state().error, std::nullopt);
    EXPECT_EQ(summary.state().getAllSummaries(entry),
              (SummaryTexts{{SummaryType::basic, QStringLiteral("要点")},
                            {SummaryType::keywords, QStringLiteral("要点")}}));
    EXPECT_EQ(container.read(summaryProvider({entry, SummaryType::basic})), QStringLiteral("要点"));
    EXPECT_FALSE(container.read(hasSummaryProvider({entry, SummaryType::detailed})));

    const auto row = stored(entry);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->aiSummaryBasic, QStringLiteral("要点"));
    EXPECT_EQ(row->aiSummaryKeywords, QStringLiteral("要点"));
    EXPECT_EQ(row->aiSummaryDetailed, std::nullopt);
    EXPECT_EQ(row->summaryLanguage, QStringLiteral("zh"));
}

TEST_F(AISummaryNotifierTest, FailureStaysReportedUntilASuccessAndKeepsEarlierSummaries) {
    AISummaryNotifier& summary = summaries();
    generate(summary, entry, SummaryType::basic);
    const auto earlier = summary.state().getSummary(entry, SummaryType::basic);
    ASSERT_TRUE(earlier);

    service.setReply("POST", kSummarize, Reply::connectionReset());
    generate(summary, entry, SummaryType::basic);
    EXPECT_EQ(summary.state().error, kNetworkText);
    EXPECT_FALSE(summary.state().isGenerating(entry, SummaryType::basic));
    // A failed repeat replaces neither the shown text nor the stored one; only the error changes.
    EXPECT_EQ(summary.state().getSummary(entry, SummaryType::basic), earlier);
    EXPECT_EQ(stored(entry)->aiSummaryBasic, earlier);

    // Clearing the fixed reply hands the path back to the endpoint set, whose handler is replaced
    // next. The success that follows must also clear the error.
    service.setReply("POST", kSummarize, std::nullopt);
    endpoints.summary.summarize = [](const QString&, const QString&, const QString&) {
        return QStringLiteral("第二版");
    };
    generate(summary, entry, SummaryType::basic);
    EXPECT_EQ(summary.state().error, std::nullopt);
    EXPECT_EQ(summary.state().getSummary(entry, SummaryType::basic), QStringLiteral("第二版"));
}

TEST_F(AISummaryNotifierTest, ASummaryNobodyStoredIsNotShown) {
    AISummaryNotifier& summary = summaries();
    // Another user's entry: the write matches no row of this user.
    const qint64 foreign = addEntry(QStringLiteral("user-2"));
    // The service does answer this request, so the failure comes from the write and not from the
    // network. It is also the first of the two requests counted further down.
    generate(summary, foreign, SummaryType::detailed);
    EXPECT_EQ(summary.state().error, kGenerateFailedText);
    EXPECT_FALSE(summary.state().hasSummary(foreign, SummaryType::detailed));
    EXPECT_FALSE(stored(foreign, QStringLiteral("user-2")));

    runCoro(summary.updateSummary(foreign, QStringLiteral("改写"), SummaryType::detailed));
    EXPECT_EQ(summary.state().error, QStringLiteral("更新总结失败"));
    EXPECT_TRUE(summary.state().summaries.empty());

    // The user's own entry, deleted while its summary is being made.
    service.setReply("POST", kSummarize, slowSummaryReply("孤儿", 1500ms));
    auto running = toolkit::SharedFuture<void>::fromTask(
        summary.generateSummary(entry, QStringLiteral("zh"), SummaryType::basic, kLongText));
    // The count is two because the foreign entry's generation made the first request. Waiting for
    // the arrival puts the deletion after the send and before the delayed reply, and the assertion
    // after it confirms that order.
    ASSERT_TRUE(waitUntil([&] { return service.count("POST", kSummarize) == 2; }));
    runCoro(HistoryRepository(database).deleteEntry(kUser1, entry));
    ASSERT_FALSE(running.isFinished()) << "the reply came before the deletion";
    ASSERT_TRUE(waitUntil([&] { return running.isFinished(); }));
    EXPECT_EQ(summary.state().error, kGenerateFailedText);
    EXPECT_FALSE(summary.state().hasSummary(entry, SummaryType::basic));
    EXPECT_TRUE(summary.state().loadingTasks.empty());
}

TEST_F(AISummaryNotifierTest, SignOutDuringAGenerationDropsItsReply) {
    service.setReply("POST", kSummarize, slowSummaryReply("迟到", 1500ms));
    AISummaryNotifier& summary = summaries();
    auto running = toolkit::SharedFuture<void>::fromTask(
        summary.generateSummary(entry, QStringLiteral("zh"), SummaryType::basic, kLongText));
    // The sign-out has to fall while the request is open, since the reply must then find that its
    // user has gone.
    ASSERT_TRUE(waitUntil([&] { return service.count("POST", kSummarize) == 1; }));
    ASSERT_TRUE(runCoro(notifier->logout()));
    ASSERT_FALSE(running.isFinished()) << "the reply came before the sign-out";
    ASSERT_TRUE(waitUntil([&] { return running.isFinished(); }));

    EXPECT_TRUE(summary.state().summaries.empty());
    EXPECT_TRUE(summary.state().loadingTasks.empty());
    EXPECT_EQ(summary.state().error, kGenerateFailedText);
    EXPECT_FALSE(stored(entry));

    runCoro(summary.generateSummary(entry, QStringLiteral("zh"), SummaryType::basic, kLongText));
    EXPECT_EQ(summary.state().error, QStringLiteral("用户未登录"));
}

TEST_F(AISummaryNotifierTest, EditsAndDeletionsAreStoredAndStoredSummariesLoadAtSignIn) {
    AISummaryNotifier& summary = summaries();
    // Keywords are made before basic, the reverse of the stored order, so the order after the next
    // sign-in can be told from the order in which they were made.
    generate(summary, entry, SummaryType::keywords);
    generate(summary, entry, SummaryType::basic);
    runCoro(summary.updateSummary(entry, QStringLiteral("改过的"), SummaryType::keywords));
    EXPECT_EQ(summary.state().getSummary(entry, SummaryType::keywords), QStringLiteral("改过的"));
    EXPECT_EQ(stored(entry)->aiSummaryKeywords, QStringLiteral("改过的"));
    // updateSummary is given no language, and the one saved by the generation is gone from the row
    // afterwards.
    EXPECT_EQ(stored(entry)->summaryLanguage, std::nullopt);

    // After signing out and in again the store's order (basic first) is what loads.
    ASSERT_TRUE(runCoro(notifier->logout()));
    EXPECT_TRUE(summary.state().summaries.empty());
    signIn(kSummaryEmail, kSummaryPassword);
    // Loading is not part of the login call the test awaits, so the summaries may arrive after
    // signIn has returned.
    ASSERT_TRUE(waitUntil([&] { return !summary.state().summaries.empty(); }));
    const SummaryTexts loaded = summary.state().getAllSummaries(entry);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].first, SummaryType::basic);
    EXPECT_EQ(loaded[1], std::make_pair(SummaryType::keywords, QStringLiteral("改过的")));

    runCoro(summary.deleteSummary(entry, SummaryType::basic));
    runCoro(summary.deleteSummary(entry, SummaryType::keywords));
    // Removing the last kind also removes the entry's key from the map, so no empty list stays
    // behind.
    EXPECT_EQ(summary.state().summaries.count(entry), 0u);
    EXPECT_TRUE(summary.state().getAllSummaries(entry).empty());
    EXPECT_FALSE(stored(entry));
}
