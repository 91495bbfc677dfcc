#include "toolkit/plugins/preferences/JsonFilePreferences.h"

#include "tests/support/FifoWriterAfter.h"
#include "tests/support/LogCapture.h"
#include "toolkit/core/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

namespace {

// Collects what the preference store logs while it lives.
class PreferencesLogCapture {
public:
    std::vector<QString> lines() const {
        const QStringList messages = m_capture.messages();
        return {messages.begin(), messages.end()};
    }

private:
    testsupport::LogCapture m_capture{
        [](const QString& category) { return category.startsWith(QLatin1String("orvanta.")); }};
};

void writePreferencesFixture(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

QByteArray readPreferencesFixture(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The names beside `path` that the store set an unreadable file aside under.
QStringList setAsideBeside(const QString& path) {
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")},
                                QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot);
}

} // namespace

TEST(JsonFilePreferences, ValuesKeepTheirTypeAcrossReopening) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nested/preferences.json"));
    {
        toolkit::JsonFilePreferences preferences(path);
        EXPECT_TRUE(preferences.keys().isEmpty());
        EXPECT_TRUE(preferences.setBool(QStringLiteral("flag"), true));
        EXPECT_TRUE(preferences.setString(QStringLiteral("text"), QStringLiteral("true")));
        EXPECT_TRUE(preferences.setInt(QStringLiteral("count"), 9007199254740993LL));
        EXPECT_TRUE(preferences.remove(QStringLiteral("missing")));
    }
    toolkit::JsonFilePreferences reopened(path);
    EXPECT_EQ(reopened.getBool(QStringLiteral("flag")), true);
    EXPECT_EQ(reopened.getString(QStringLiteral("text")), QStringLiteral("true"));
    EXPECT_EQ(reopened.getInt(QStringLiteral("count")), 9007199254740993LL);
    EXPECT_THROW(reopened.getBool(QStringLiteral("text")), toolkit::PreferencesError);
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // Another writer changed the file: reload sees it.
    toolkit::JsonFilePreferences other(path);
    EXPECT_TRUE(other.remove(QStringLiteral("flag")));
    reopened.reload();
    EXPECT_FALSE(reopened.contains(QStringLiteral("flag")));
}

// A file the store cannot read must not keep the program from starting: it is kept aside,
// as it was, and the store starts empty and writable.
TEST(JsonFilePreferences, AnUnreadableFileIsSetAsideAndTheStoreStartsEmpty) {
    struct BadFile {
        const char* name;
        QByteArray content; // empty with folder or fifo set: that in the file's place
        bool folder = false;
        bool fifo = false;
    };
    const QByteArray deep = QByteArray(R"({"token": "s3cret-value", "deep": )") +
                            QByteArray(20000, '[') + QByteArray(20000, ']') + "}";
    const std::vector<BadFile> cases = {
        {"empty file", QByteArray()},
        {"truncated", QByteArray(R"({"token": "s3cret-value", "flag": tr)")},
        {"not an object", QByteArray(R"(["s3cret-value"])")},
        {"text after the object", QByteArray(R"({"token": "s3cret-value"} x)")},
        {"folder", QByteArray(), true},
        {"nested deeper than any reader takes", deep},
        {"fifo", QByteArray(), false, true},
    };
    for (const BadFile& bad : cases) {
        SCOPED_TRACE(bad.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        if (bad.folder) {
            ASSERT_TRUE(QDir().mkpath(path));
            writePreferencesFixture(path + QStringLiteral("/inside"), "s3cret-value");
        } else if (bad.fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            writePreferencesFixture(path, bad.content);
        }

        PreferencesLogCapture log;
        std::optional<toolkit::JsonFilePreferences> preferences;
        {
            // Opening a FIFO for reading waits for a writer: this one comes only when the
            // store has not returned within the bound, and then counts as a failure.
            testsupport::FifoWriterAfter unblock(bad.fifo ? path : QString(),
                                                 std::chrono::seconds(10));
            ASSERT_NO_THROW(preferences.emplace(path));
            EXPECT_FALSE(unblock.cancel()) << "the store waited on the FIFO";
        }
        EXPECT_TRUE(preferences->keys().isEmpty());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_FALSE(log.lines().front().contains(QStringLiteral("s3cret")));

        const QStringList aside = setAsideBeside(path);
        ASSERT_EQ(aside.size(), 1);
        const QString asidePath = dir.filePath(aside.front());
        EXPECT_TRUE(log.lines().front().contains(asidePath));
        if (bad.folder) {
            EXPECT_EQ(readPreferencesFixture(asidePath + QStringLiteral("/inside")),
                      "s3cret-value");
        } else if (bad.fifo) {
            EXPECT_EQ(toolkit::RegularFile::kindOf(asidePath), toolkit::RegularFile::Kind::other);
        } else {
            EXPECT_EQ(readPreferencesFixture(asidePath), bad.content);
        }

        // The store works on defaults and writes a fresh file; the kept one stays as it is.
        EXPECT_TRUE(preferences->setBool(QStringLiteral("flag"), true));
        EXPECT_EQ(toolkit::JsonFilePreferences(path).getBool(QStringLiteral("flag")), true);
        EXPECT_EQ(setAsideBeside(path), aside);
    }
}

TEST(JsonFilePreferences, AFileThatCannotBeSetAsideIsLeftAloneAndNeverOverwritten) {
    QTemporaryDir dir;
    // The dated name would be longer than a file name may be, so the move fails.
    const QString path = dir.filePath(QString(240, QLatin1Char('p')) + QStringLiteral(".json"));
    const QByteArray broken(R"({"flag": tr)");
    writePreferencesFixture(path, broken);

    PreferencesLogCapture log;
    std::optional<toolkit::JsonFilePreferences> preferences;
    ASSERT_NO_THROW(preferences.emplace(path));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(preferences->keys().isEmpty());
    EXPECT_FALSE(preferences->setBool(QStringLiteral("flag"), true));
    EXPECT_FALSE(preferences->remove(QStringLiteral("flag")));
    EXPECT_THROW(preferences->reload(), toolkit::PreferencesError);
    EXPECT_EQ(readPreferencesFixture(path), broken);
}

// Values the program has no type for are no reason to refuse the file, and a write keeps
// them exactly as they were written.
TEST(JsonFilePreferences, ValuesOfOtherTypesAreKeptThroughWrites) {
    const std::vector<QByteArray> kept = {
        "null",
        R"({"a": [1, {"b": null}], "c": {}})",
        "[]",
        "9223372036854775808",
        "18446744073709551616",
        "123456789012345678901234567890",
        "-9223372036854775809",
    };
    for (const QByteArray& value : kept) {
        SCOPED_TRACE(value.toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        writePreferencesFixture(path, R"({"flag": false, "kept": )" + value + "}");

        PreferencesLogCapture log;
        toolkit::JsonFilePreferences preferences(path);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_TRUE(setAsideBeside(path).isEmpty());
        EXPECT_EQ(preferences.keys(),
                  QStringList({QStringLiteral("flag"), QStringLiteral("kept")}));
        EXPECT_EQ(preferences.getBool(QStringLiteral("flag")), false);
        EXPECT_THROW(preferences.getBool(QStringLiteral("kept")), toolkit::PreferencesError);

        EXPECT_TRUE(preferences.setBool(QStringLiteral("flag"), true));
        EXPECT_TRUE(readPreferencesFixture(path).contains(R"("kept": )" + value));
        toolkit::JsonFilePreferences reopened(path);
        EXPECT_EQ(reopened.getBool(QStringLiteral("flag")), true);
        EXPECT_TRUE(reopened.contains(QStringLiteral("kept")));

        EXPECT_TRUE(reopened.remove(QStringLiteral("kept")));
        EXPECT_EQ(toolkit::JsonFilePreferences(path).keys(), QStringList{QStringLiteral("flag")});
    }
}

// A write after a failed reload would replace the file with what the store saw before, and
// drop what another writer put there.
TEST(JsonFilePreferences, AFailedReloadRefusesWritesUntilTheFileReadsAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    writePreferencesFixture(path, R"({"a": true})");
    toolkit::JsonFilePreferences preferences(path);

    const QByteArray halfWritten(R"({"a": true, "c": )");
    writePreferencesFixture(path, halfWritten);
    EXPECT_THROW(preferences.reload(), toolkit::PreferencesError);
    EXPECT_FALSE(preferences.setBool(QStringLiteral("b"), true));
    EXPECT_FALSE(preferences.remove(QStringLiteral("a")));
    EXPECT_FALSE(preferences.remove(QStringLiteral("never-stored")));
    EXPECT_EQ(readPreferencesFixture(path), halfWritten);

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_THROW(preferences.reload(), toolkit::PreferencesError);
    EXPECT_FALSE(preferences.setBool(QStringLiteral("b"), true));
    EXPECT_TRUE(QFileInfo(path).isDir());
    ASSERT_TRUE(QDir(path).removeRecursively());

    // The other writer finished: the file reads again and writes keep what it wrote.
    writePreferencesFixture(path, R"({"a": true, "c": 1})");
    preferences.reload();
    EXPECT_TRUE(preferences.setBool(QStringLiteral("b"), true));
    toolkit::JsonFilePreferences reopened(path);
    EXPECT_EQ(reopened.getBool(QStringLiteral("a")), true);
    EXPECT_EQ(reopened.getBool(QStringLiteral("b")), true);
    EXPECT_EQ(reopened.getInt(QStringLiteral("c")), 1);
}
