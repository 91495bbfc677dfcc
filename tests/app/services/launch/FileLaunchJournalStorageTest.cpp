/*
 * Runs the file storage of the launch journal in a temporary folder and compares what a
 * transaction hands to its body with what ends up on disk. A transaction locks journal.lock, reads
 * state.json, adds the names of the withdrawal markers, runs the body and, if the state changed,
 * replaces the file through a temporary one and a rename. The scripted file system counts writes
 * and fails a chosen operation on chosen paths. When a step fails, the caller gets the exception
 * and the stored state stays as it was.
 */
#include "app/services/launch/FileLaunchJournalStorage.h"
#include "tests/app/services/launch/ScriptedJournalFileSystem.h"
#include "tests/support/FifoWriterAfter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Operation = ScriptedJournalFileSystem::Operation;

class FileLaunchJournalStorageTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return folder.filePath(name); }

    // A missing file and an empty one both give an empty array.
    QByteArray contentOf(const QString& name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Goes around the storage to plant content it would not write itself. A failed ASSERT here
    // leaves this helper but not the test that called it.
    void writeRaw(const QString& name, const QByteArray& content) {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // Throws when the file is missing or is not JSON, so call it once a valid state must exist.
    nlohmann::json stored() const {
        return nlohmann::json::parse(contentOf(QStringLiteral("state.json")).toStdString());
    }

    // Declared before the storage, whose initializer uses both the folder and the file system;
    // members are built in this order and destroyed in reverse.
    QTemporaryDir folder;
    std::shared_ptr<ScriptedJournalFileSystem> files =
        std::make_shared<ScriptedJournalFileSystem>();
    FileLaunchJournalStorage storage{folder.path(), files};
};

TEST_F(FileLaunchJournalStorageTest, WritesOnlyChangedStatesAndNeverStoresTheMarkers) {
    storage.transaction([](nlohmann::json& state) { state["enabled"] = true; });
    EXPECT_EQ(files->writes, 1);
    // The body set just one key; the storage adds journal_version itself.
    EXPECT_EQ(stored(), (nlohmann::json{{"enabled", true}, {"journal_version", 1}}));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("journal.lock"))));
    EXPECT_EQ(QFileInfo(file(QStringLiteral("journal.lock"))).size(), 0);

    QDir(folder.path()).mkpath(QStringLiteral("withdrawals"));
    writeRaw(QStringLiteral("withdrawals/marker-a"), "withdrawn");
    // A directory among the markers must not be taken for one, so the list seen below has a single
    // name.
    QDir(folder.path()).mkpath(QStringLiteral("withdrawals/not-a-file"));
    nlohmann::json seen;
    storage.transaction([&](nlohmann::json& state) { seen = state; });
    // The marker list added for the body does not count as a change, otherwise each read would
    // rewrite the file.
    EXPECT_EQ(files->writes, 1); // nothing changed, nothing written
    EXPECT_EQ(seen["_withdrawal_markers"], nlohmann::json::array({"marker-a"}));
    EXPECT_FALSE(stored().contains("_withdrawal_markers"));
}

TEST_F(FileLaunchJournalStorageTest, UnusableStateReadsAsEmptyAndIsReplaced) {
    struct Bad {
        const char* name;
        QByteArray content;
        bool fifo = false;
    };
    const std::vector<Bad> cases = {
        {"not JSON", QByteArray("{not json")},
        {"not an object", QByteArray("[1,2]")},
        {"another format", QByteArray("{\"journal_version\":2,\"enabled\":true}")},
        {"no format", QByteArray("{\"enabled\":true}")},
        // Printing or copying such a value would recurse once per level.
        {"nested 20,000 levels", QByteArray("{\"journal_version\":1,\"pending\":") +
                                     QByteArray(20000, '[') + QByteArray(20000, ']') + "}"},
        {"a FIFO", QByteArray(), true},
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.name);
        // The previous case left a valid state file behind, and mkfifo fails when the name is
        // taken.
        QFile::remove(file(QStringLiteral("state.json")));
        if (bad.fifo) {
            ASSERT_EQ(
                ::mkfifo(QFile::encodeName(file(QStringLiteral("state.json"))).constData(), 0600),
                0);
        } else {
            writeRaw(QStringLiteral("state.json"), bad.content);
        }
        nlohmann::json seen;
        // Opening a FIFO for reading can block until a writer comes. This supplies one after ten
        // seconds, so a read that waits fails the test instead of hanging it.
        testsupport::FifoWriterAfter unblock(
            bad.fifo ? file(QStringLiteral("state.json")) : QString(), std::chrono::seconds(10));
        storage.transaction([&](nlohmann::json& state) {
            seen = state;
            // The body has to change something, since an unchanged state is not written and the
            // bad file would stay.
            state["last_tracked"] = false;
        });
        EXPECT_FALSE(unblock.cancel()) << "the read waited on the FIFO";
        // The marker list comes from the folder and not from the state file, so it is taken out
        // before comparing with an empty object.
        seen.erase("_withdrawal_markers");
        EXPECT_EQ(seen, nlohmann::json::object());
        EXPECT_EQ(stored(), (nlohmann::json{{"journal_version", 1}, {"last_tracked", false}}));
    }
}

TEST_F(FileLaunchJournalStorageTest, FailedTempWriteRenameOrBodyKeepsThePreviousState) {
    storage.transaction([](nlohmann::json& state) { state["generation"] = 1; });
    const QByteArray before = contentOf(QStringLiteral("state.json"));

    // The first two faults hit the new file before it takes the old one's place. The third fails
    // the read, which must throw: treating it as an empty state, like unusable content, would let
    // the write replace good data.
    for (const auto& [operation, path] : {std::pair{Operation::write, QStringLiteral("tmp")},
                                          std::pair{Operation::rename, QStringLiteral("tmp")},
                                          std::pair{Operation::read, QStringLiteral("state")}}) {
        files->failing = operation;
        files->failingPath = path;
        EXPECT_THROW(storage.transaction([](nlohmann::json& state) { state["generation"] = 2; }),
                     LaunchJournalIoError);
        EXPECT_EQ(contentOf(QStringLiteral("state.json")), before);
    }
    // With the fault off, the body is the one thing left that can fail.
    files->failing = Operation::none;
    EXPECT_THROW(storage.transaction([](nlohmann::json& state) {
        // Changed before the throw, to show that a half-done edit is dropped and the body's own
        // exception type comes through.
        state["generation"] = 3;
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(contentOf(QStringLiteral("state.json")), before);

    // The lock was let go every time.
    storage.transaction([](nlohmann::json& state) { state["generation"] = 4; });
    EXPECT_EQ(stored()["generation"], 4);
}

TEST_F(FileLaunchJournalStorageTest, LockOnAnotherOpenFileDescriptionRefusesAtOnce) {
    storage.transaction([](nlohmann::json& state) { state["generation"] = 1; });
    const QByteArray lockPath = QFile::encodeName(file(QStringLiteral("journal.lock")));
    // A separate open gives a separate open file description, so its flock stands against the
    // storage's even within one process.
    const int other = ::open(lockPath.constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    bool ran = false;
    EXPECT_THROW(storage.transaction([&](nlohmann::json&) { ran = true; }), LaunchJournalIoError);
    // The refusal comes before the body runs, so a body's side effects cannot happen without the
    // lock.
    EXPECT_FALSE(ran);

    // Closing some unrelated descriptor of the file does not drop the holder's lock.
    const int third = ::open(lockPath.constData(), O_RDONLY);
    ::close(third);
    // With fcntl record locks, closing a descriptor of the file would have released the process's
    // lock; an flock stays with the description that holds it.
    EXPECT_THROW(storage.transaction([&](nlohmann::json&) { ran = true; }), LaunchJournalIoError);
    EXPECT_FALSE(ran);

    ::close(other);
    // Closing the holder's descriptor released its lock, and the same storage object works again
    // without being rebuilt.
    storage.transaction([&](nlohmann::json&) { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(FileLaunchJournalStorageTest, WithdrawalMarkerIsAFlushedFileHoldingWithdrawn) {
    // The withdrawals folder does not exist yet, so the call has to create it as well.
    storage.persistWithdrawal(QStringLiteral("0d5c5a1e-4c35-4b7e-9a53-0e5e1e2a3b4c"));
    EXPECT_EQ(contentOf(QStringLiteral("withdrawals/0d5c5a1e-4c35-4b7e-9a53-0e5e1e2a3b4c")),
              QByteArrayLiteral("withdrawn"));
    files->failing = Operation::write;
    files->failingPath = QStringLiteral("withdrawals");
    // The failure has to reach the caller, who would otherwise take the withdrawal as stored.
    EXPECT_THROW(storage.persistWithdrawal(QStringLiteral("other")), LaunchJournalIoError);
}

} // namespace
