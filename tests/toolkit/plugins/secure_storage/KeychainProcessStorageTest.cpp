#include "toolkit/plugins/secure_storage/KeychainProcessStorage.h"
#include "tests/support/CoroTest.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::runCoro;
using testsupport::waitUntil;
using toolkit::KeychainProcessStorage;
using Reason = toolkit::SecureStorageError::Reason;

namespace {

// The long default bound keeps a slow start from being taken for an unanswered request; tests
// about silence pass a short one.
std::unique_ptr<KeychainProcessStorage> standIn(QStringList arguments,
                                                std::chrono::milliseconds bound = 30s) {
    return std::make_unique<KeychainProcessStorage>(QString::fromUtf8(KEYCHAIN_HELPER_STAND_IN),
                                                    std::move(arguments), bound);
}

// Gives nullopt when the call succeeds, so comparing the result with a Reason fails in that case
// as well. An exception of another type isn't caught here and fails the test by itself.
template <typename Call> std::optional<Reason> failureOf(Call&& call) {
    try {
        call();
    } catch (const toolkit::SecureStorageError& error) {
        return error.reason();
    }
    return std::nullopt;
}

TEST(KeychainProcessStorage, EntriesRoundTripThroughTheHelper) {
    const auto store = standIn({});
    const QString secret = QStringLiteral("a token\nover two lines ✓ \"quoted\"");
    EXPECT_FALSE(runCoro(store->read(QStringLiteral("session"))));
    runCoro(store->write(QStringLiteral("session"), secret));
    EXPECT_EQ(runCoro(store->read(QStringLiteral("session"))), secret);
    runCoro(store->write(QStringLiteral("empty"), QString()));
    // An empty optional does not equal QString(), so this holds only if the entry exists with an
    // empty value.
    EXPECT_EQ(runCoro(store->read(QStringLiteral("empty"))), QString());
    runCoro(store->remove(QStringLiteral("session")));
    EXPECT_FALSE(runCoro(store->read(QStringLiteral("session"))));
}

TEST(KeychainProcessStorage, OperationsAskedTogetherEachGetTheirOwnAnswer) {
    const auto store = standIn({});
    runCoro(store->write(QStringLiteral("a"), QStringLiteral("first")));
    runCoro(store->write(QStringLiteral("b"), QStringLiteral("second")));
    // All three reads are started before any is waited for. The key without an entry sits between
    // the other two, so answers handed out to the wrong caller would show up in the results.
    auto a =
        toolkit::SharedFuture<std::optional<QString>>::fromTask(store->read(QStringLiteral("a")));
    auto missing = toolkit::SharedFuture<std::optional<QString>>::fromTask(
        store->read(QStringLiteral("missing")));
    auto b =
        toolkit::SharedFuture<std::optional<QString>>::fromTask(store->read(QStringLiteral("b")));
    ASSERT_TRUE(
        waitUntil([&] { return a.isFinished() && b.isFinished() && missing.isFinished(); }, 10s));
    EXPECT_EQ(a.result(), QStringLiteral("first"));
    EXPECT_EQ(b.result(), QStringLiteral("second"));
    EXPECT_FALSE(missing.result());
}

TEST(KeychainProcessStorage, TheHelpersFailuresReachTheCallerWithTheirReason) {
    const std::vector<std::pair<QString, Reason>> cases = {
        {QStringLiteral("failed"), Reason::failed},
        {QStringLiteral("locked"), Reason::locked},
        {QStringLiteral("unavailable"), Reason::unavailable},
    };
    // The reason is an argument of the helper process, so each case needs a store of its own.
    for (const auto& [name, reason] : cases) {
        const auto store = standIn({QStringLiteral("--fail"), name});
        EXPECT_EQ(failureOf([&] { runCoro(store->read(QStringLiteral("k"))); }), reason)
            << name.toStdString();
        EXPECT_EQ(
            failureOf([&] { runCoro(store->write(QStringLiteral("k"), QStringLiteral("v"))); }),
            reason)
            << name.toStdString();
        EXPECT_EQ(failureOf([&] { runCoro(store->remove(QStringLiteral("k"))); }), reason)
            << name.toStdString();
    }
}

TEST(KeychainProcessStorage, AHelperThatEndsWhenIdleIsStartedAgainAndLosesNoRequest) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString journal = folder.filePath(QStringLiteral("journal"));
    // Gives an empty text while the file can't be opened, as before the helper has made it, so it
    // can be polled from the start.
    const auto journalText = [&journal] {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const auto store = standIn(
        {QStringLiteral("--idle-ms"), QStringLiteral("100"), QStringLiteral("--journal"), journal});
    runCoro(store->write(QStringLiteral("k"), QStringLiteral("v")));
    // The exact text shows that one helper started and has ended. Without this wait the read below
    // could still reach the first helper and find the entry.
    ASSERT_TRUE(waitUntil([&] { return journalText() == QStringLiteral("start\nend\n"); }, 10s))
        << journalText().toStdString();
    // A new helper, with a keychain in memory of its own.
    EXPECT_FALSE(runCoro(store->read(QStringLiteral("k"))));
    // Only the starts are counted, as the second helper may or may not have reached its own idle
    // limit by now.
    EXPECT_EQ(journalText().count(QStringLiteral("start")), 2);

    // One that ends the moment it has nothing to do still answers every request.
    const auto hasty = standIn({QStringLiteral("--idle-ms"), QStringLiteral("0")});
    // Repeated because a write can arrive just as the previous helper is ending; such a request
    // must be carried over to a new helper and not reported as a failure.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NO_THROW(runCoro(hasty->write(QStringLiteral("k"), QStringLiteral("v")))) << i;
    }

    // A helper that ends without answering has its request sent again to the next one.
    const auto once =
        standIn({QStringLiteral("--exit-once"), folder.filePath(QStringLiteral("m"))});
    // The first helper finds no file "m", makes it, takes in the request and ends with status 0.
    // The next one finds the file and behaves normally, so the write succeeds without the caller
    // noticing.
    runCoro(once->write(QStringLiteral("k"), QStringLiteral("kept")));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("m"))))
        << "the first helper did not end unanswered";
    // The value lives only in the memory of the second helper, so this read must be answered by
    // that same process.
    EXPECT_EQ(runCoro(once->read(QStringLiteral("k"))), QStringLiteral("kept"));
}

TEST(KeychainProcessStorage, AHelperThatIsMissingCrashesOrStaysSilentFailsTheOperation) {
    const auto missing = std::make_unique<KeychainProcessStorage>(
        QStringLiteral("/nonexistent/orvanta-keychain"), QStringList());
    EXPECT_EQ(failureOf([&] { runCoro(missing->read(QStringLiteral("k"))); }), Reason::failed);

    // This option aborts at the first request on each start, so sending the request to another
    // helper could not succeed either.
    const auto crashing = standIn({QStringLiteral("--crash")});
    EXPECT_EQ(failureOf([&] { runCoro(crashing->read(QStringLiteral("k"))); }), Reason::failed);

    // No answer within the bound: taken as an unlock prompt nobody answered.
    const auto silent = standIn({QStringLiteral("--silent")}, 300ms);
    EXPECT_EQ(failureOf([&] { runCoro(silent->write(QStringLiteral("k"), QStringLiteral("v"))); }),
              Reason::locked);
    // A second operation on the same store shows that one timeout doesn't leave later requests
    // stuck or change their reason.
    EXPECT_EQ(failureOf([&] { runCoro(silent->read(QStringLiteral("k"))); }), Reason::locked);
}

TEST(KeychainProcessStorage, ClosingLeavesWhatIsUnderWayUnansweredUntilItsBoundPasses) {
    // The bound has to outlast the check made right after the storage is destroyed, yet be short
    // enough to pass within the 10 s wait further down.
    auto store = standIn({QStringLiteral("--silent")}, 500ms);
    auto pending =
        toolkit::SharedFuture<std::optional<QString>>::fromTask(store->read(QStringLiteral("k")));
    store.reset();
    // Not answered amid the closing: its caller may be closing too.
    EXPECT_FALSE(pending.isFinished());
    // Its bound still ends the wait, without the storage that is gone.
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }, 10s));
    // result() rethrows what ended the read, so the reason can be examined here.
    try {
        pending.result();
        ADD_FAILURE() << "the read succeeded";
    } catch (const toolkit::SecureStorageError& error) {
        EXPECT_EQ(error.reason(), Reason::locked);
    }
}

} // namespace
