/*
 * Checks what unpacking an update archive accepts, refuses and leaves on disk. Most tests describe
 * an archive as TestEntry values, let extractEntries() write and unpack it in a fresh temporary
 * folder, then compare the outcome and look at what lies under tree. The rule for links is also
 * tested alone, on plain strings. The archive and tree have fixed names, so each extraction gets a
 * temporary folder of its own.
 */
#include "host/platform/update/SafeArchiveExtractor.h"
#include "tests/host/feed_update/FeedTestKit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using feedtest::TestEntry;
using host::SafeArchiveExtractor;

namespace {

TEST(SafeArchiveExtractor, LinkTargetsMustStayInsideWhateverOtherLinksPointAt) {
    struct Case {
        const char* link;
        const char* target;
        bool contained;
    };
    // A target is judged from the folder that holds the link. For a/b/c that is a/b, so ../../top
    // climbs two levels and ends at top, still inside. For a/b it is a, so ../.. ends one level
    // above the root and is refused.
    const Case cases[] = {
        {"bin/info", "../share/Info.json", true},
        {"lib/libx.so", "libx.so.1", true},
        {"a/b/c", "../../top", true},
        {"a/b/c", "./../d", true},
        {"top", "..", false},
        {"a/b", "../..", false},
        {"bin/x", "/etc/passwd", false},
        // Lexically inside, but "d/.." climbs out of whatever "d" links to.
        {"x", "d/..", false},
        {"x", "d/../y", false},
        {"x", "", false},
        {"../x", "y", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeArchiveExtractor::isContainedLink(QString::fromLatin1(c.link),
                                                        QString::fromLatin1(c.target)),
                  c.contained)
            << c.link << " -> " << c.target;
    }
}

// Puts the archive beside the destination, not in it, so checks under tree see only unpacked
// entries. The default limits are 1 << 20 = 1048576 unpacked bytes and 100 entries.
SafeArchiveExtractor::Result extractEntries(const std::vector<TestEntry>& entries,
                                            const QString& folder, std::uint64_t cap = 1 << 20,
                                            std::uint64_t mostEntries = 100) {
    const QString archive = folder + QStringLiteral("/archive");
    feedtest::writeFile(archive, feedtest::makeArchive(entries));
    // The destination exists before extraction starts, so its mode comes from this call and not
    // from the archive.
    QDir().mkpath(folder + QStringLiteral("/tree"));
    return SafeArchiveExtractor::extract(archive, folder + QStringLiteral("/tree"), cap,
                                         mostEntries);
}

// lstat() reads the entry itself, so a symbolic link is not followed. The mask 07777 keeps the
// set-user-ID, set-group-ID and sticky bits beside the permissions, so a leftover 04000 would
// show. A failed call gives mode_t(-1), which no masked mode can equal.
mode_t extractedMode(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777
                                                                    : mode_t(-1);
}

TEST(SafeArchiveExtractor, RefusesWhatCouldReachOutsideTheFolder) {
    struct Case {
        const char* name;
        TestEntry entry;
    };
    // Going down one folder and up two, a/../.. names the parent of the destination. A hard link's
    // target is counted from the top of the archive, so ../../etc/passwd leaves it even for a link
    // inside bin.
    const Case cases[] = {
        {"device file", {.kind = TestEntry::Kind::characterDevice, .name = "dev/null"}},
        {"hard link out",
         {.kind = TestEntry::Kind::hardlink, .name = "bin/passwd", .target = "../../etc/passwd"}},
        {"hard link absolute",
         {.kind = TestEntry::Kind::hardlink, .name = "bin/passwd", .target = "/etc/passwd"}},
        {"dot dot in a name", {.kind = TestEntry::Kind::folder, .name = "a/../.."}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // An ordinary file comes first, so the refusal has to come from the second entry, after
        // one has already been taken.
        const auto result =
            extractEntries({{.name = "bin/orvanta", .content = "2"}, c.entry}, dir.path());
        EXPECT_EQ(result.outcome, SafeArchiveExtractor::Outcome::unsafeEntry) << c.name;
    }
}

// A relative symbolic link is resolved from wherever it sits, and a hard link gives the same link
// a second place. Read from a/b, ../../x means x inside the tree; read from the top, it leaves the
// tree.
TEST(SafeArchiveExtractor, AHardLinkToALinkWouldMoveItsTargetAndIsRefused) {
    QTemporaryDir dir;
    // At depth two the link stays inside; a hard link at the top would point two levels out.
    const auto result =
        extractEntries({{.kind = TestEntry::Kind::folder, .name = "a/b"},
                        {.kind = TestEntry::Kind::symlink, .name = "a/b/up", .target = "../../x"},
                        {.kind = TestEntry::Kind::hardlink, .name = "up", .target = "a/b/up"}},
                       dir.path());
    EXPECT_EQ(result.outcome, SafeArchiveExtractor::Outcome::unsafeEntry);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/tree/up")));
}

TEST(SafeArchiveExtractor, NothingIsWrittenThroughALinkInTheArchive) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/outside"));
    // "in" points inside by name, yet a later entry written through it must not land where
    // it points.
    const auto result =
        extractEntries({{.kind = TestEntry::Kind::symlink, .name = "in", .target = "sub"},
                        {.kind = TestEntry::Kind::folder, .name = "sub"},
                        {.name = "in/file", .content = "x"}},
                       dir.path());
    // Which failure is reported is left open; extraction just must not succeed.
    EXPECT_NE(result.outcome, SafeArchiveExtractor::Outcome::extracted);
    // sub is a real folder, so a write that followed the link would show up at exactly this path.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/tree/sub/file")));
}

TEST(SafeArchiveExtractor, CountsUnpackedBytesAgainstTheCapAndKeepsModesSafe) {
    QTemporaryDir dir;
    // 600 << 10 is 614400 bytes. With the three bytes of bee that makes 614403, below the cap of
    // 1048576, while two such files need 1228800 and pass the cap during b.
    const auto fits = extractEntries(
        {{.name = "a", .zeros = 600 << 10}, {.name = "b", .content = "bee"}}, dir.path());
    EXPECT_EQ(fits.outcome, SafeArchiveExtractor::Outcome::extracted);
    EXPECT_EQ(fits.unpackedBytes, std::uint64_t(600 << 10) + 3);
    EXPECT_EQ(feedtest::readFile(dir.path() + QStringLiteral("/tree/b")), "bee");

    QTemporaryDir second;
    const auto over = extractEntries(
        {{.name = "a", .zeros = 600 << 10}, {.name = "b", .zeros = 600 << 10}}, second.path());
    EXPECT_EQ(over.outcome, SafeArchiveExtractor::Outcome::tooLarge);
    // The file that would pass the cap is not left behind, not even in part.
    EXPECT_FALSE(QFileInfo::exists(second.path() + QStringLiteral("/tree/b")));
}

TEST(SafeArchiveExtractor, NoEntryIsLeftWritableByOthers) {
    QTemporaryDir dir;
    const auto result =
        extractEntries({{.kind = TestEntry::Kind::folder, .name = "lib", .mode = 0777},
                        {.name = "lib/libx.so", .content = "x", .mode = 0666},
                        {.name = "bin/orvanta", .content = "2", .mode = 04775}},
                       dir.path());
    ASSERT_EQ(result.outcome, SafeArchiveExtractor::Outcome::extracted);
    // Group and others lose write permission: 0777 becomes 0755 and 0666 becomes 0644. The
    // program's 04775 also loses its set-user-ID bit and ends as 0755.
    EXPECT_EQ(extractedMode(dir.path() + QStringLiteral("/tree/lib")), mode_t(0755));
    EXPECT_EQ(extractedMode(dir.path() + QStringLiteral("/tree/lib/libx.so")), mode_t(0644));
    EXPECT_EQ(extractedMode(dir.path() + QStringLiteral("/tree/bin/orvanta")), mode_t(0755));
}

TEST(SafeArchiveExtractor, AnArchiveOfCountlessTinyFilesStopsAtTheEntryCap) {
    QTemporaryDir dir;
    std::vector<TestEntry> entries;
    // Twelve empty files use none of the byte cap, so only the entry count can stop them. f0 to f9
    // fill the limit of 10, and f10 is the first one too many.
    for (int i = 0; i < 12; ++i) {
        entries.push_back({.name = "f" + QByteArray::number(i)});
    }
    const auto result = extractEntries(entries, dir.path(), 1 << 20, 10);
    EXPECT_EQ(result.outcome, SafeArchiveExtractor::Outcome::tooManyEntries);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/tree/f10")));

    QTemporaryDir second;
    // Keeps f0 to f9: exactly as many entries as the limit is still accepted.
    entries.resize(10);
    EXPECT_EQ(extractEntries(entries, second.path(), 1 << 20, 10).outcome,
              SafeArchiveExtractor::Outcome::extracted);
}

TEST(SafeArchiveExtractor, AFolderEntryForTheTopItselfIsSkipped) {
    // Archives packed from inside a folder often begin with an entry for that folder. The three
    // spellings all name the destination itself, and the file after them must still be unpacked.
    for (const char* top : {"./", ".", "./."}) {
        QTemporaryDir dir;
        const auto result =
            extractEntries({{.kind = TestEntry::Kind::folder, .name = top, .mode = 0700},
                            {.name = "./bin/orvanta", .content = "2"}},
                           dir.path());
        ASSERT_EQ(result.outcome, SafeArchiveExtractor::Outcome::extracted) << top;
        EXPECT_EQ(feedtest::readFile(dir.path() + QStringLiteral("/tree/bin/orvanta")), "2");
        // The top keeps the mode it was made with.
        EXPECT_NE(extractedMode(dir.path() + QStringLiteral("/tree")), mode_t(0700)) << top;
    }
    // A file cannot stand in for the top.
    QTemporaryDir dir;
    EXPECT_EQ(extractEntries({{.name = "./", .content = "x"}}, dir.path()).outcome,
              SafeArchiveExtractor::Outcome::unsafeEntry);
}

TEST(SafeArchiveExtractor, ATruncatedArchiveIsMalformed) {
    QTemporaryDir dir;
    QByteArray archive = feedtest::makeArchive({{.name = "a", .zeros = 300 << 10}});
    // The cut has to fall between building and writing the archive, which is why extractEntries()
    // is not used here.
    archive.truncate(archive.size() / 2);
    feedtest::writeFile(dir.path() + QStringLiteral("/archive"), archive);
    QDir().mkpath(dir.path() + QStringLiteral("/tree"));
    EXPECT_EQ(SafeArchiveExtractor::extract(dir.path() + QStringLiteral("/archive"),
                                            dir.path() + QStringLiteral("/tree"))
                  .outcome,
              SafeArchiveExtractor::Outcome::malformed);
}

} // namespace
