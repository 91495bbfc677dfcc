/*
 * Runs a host::FeedUpdateEngine through whole update cycles against a loopback HTTP server and
 * checks what reaches the delegate, the helper and the disk. A test publishes a feed and its
 * archive through FeedEngineRig, sets whatever should steer or spoil the cycle, and then calls
 * runCycle. Afterwards the delegate's events and finalError, the helper's launch request, the
 * server's request counts and the staging folders tell how it ended. The table at the bottom puts
 * many spoiled updates through one test body, where a row supplies the spoiling step, the expected
 * error code and whether the archive gets requested at all.
 */
#include "tests/host/feed_update/FeedEngineRig.h"
#include "tests/support/CoroTest.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using feedtest::FeedEngineRig;
using feedtest::Release;
using feedtest::TestEntry;
using host::FeedUpdateEngine;

namespace {

// The full successful path in one cycle: feed, download, unpacking, the relaunch question, the
// helper's launch and the request to terminate. The later tests bend one step of this path at a
// time.
TEST(FeedUpdateEngine, FindsDownloadsVerifiesAndHandsTheStagedCopyToTheHelper) {
    FeedEngineRig rig;
    // One archive: another one made later has other times in it, and may pack to another size.
    const QByteArray archive = rig.releaseArchive();
    rig.publish({.archive = archive});
    ASSERT_TRUE(rig.runCycle());

    EXPECT_FALSE(rig.delegate->finalError.has_value());
    // The whole list is compared, so an extra, missing or reordered event fails the test. The
    // relaunch question comes last because the delegate is asked before the helper is started.
    EXPECT_EQ(rig.delegate->events,
              (QStringList{QStringLiteral("found"), QStringLiteral("download"),
                           QStringLiteral("extract"), QStringLiteral("extracted"),
                           QStringLiteral("install"), QStringLiteral("relaunch?")}));
    // Progress counts bytes of the compressed archive, not of its unpacked content, and the last
    // report has to reach the full size.
    EXPECT_EQ(rig.delegate->lastReceived, std::uint64_t(archive.size()));
    // An assertion that stops the test, because the lines below dereference the optional.
    ASSERT_TRUE(rig.helper->launched.has_value());
    EXPECT_EQ(rig.helper->launched->processId, 4242);
    EXPECT_EQ(rig.helper->launched->installRoot, rig.installRoot());
    const QString tree = rig.helper->launched->stagedTree;
    EXPECT_EQ(feedtest::readFile(tree + QStringLiteral("/bin/orvanta")), "version 2");
    // Qt's symLinkTarget gives an absolute path, so the expected side is made absolute too. The
    // link must lead to the file inside this staged tree, which shows that links staying within
    // the archive survive unpacking.
    EXPECT_EQ(QFileInfo(tree + QStringLiteral("/bin/info")).symLinkTarget(),
              QFileInfo(tree + QStringLiteral("/share/orvanta/Info.json")).absoluteFilePath());
    // Staged beside the install folder, so the helper's exchange is one rename; the archive
    // itself is gone.
    EXPECT_EQ(QFileInfo(QFileInfo(tree).absolutePath()).absolutePath(), rig.parent());
    // absolutePath drops the last component: once leads from the tree to its staging folder, twice
    // to the folder that also holds the install folder.
    EXPECT_EQ(
        QDir(QFileInfo(tree).absolutePath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList{QStringLiteral("tree")});
    EXPECT_EQ(rig.terminations, 1);
    // The engine itself leaves the installed copy alone, even after a successful cycle; exchanging
    // the folders is the helper's work.
    EXPECT_TRUE(rig.installUntouched());

    // The program did not end after all: the next check is a cycle of its own.
    EXPECT_FALSE(rig.engine->cycleRunning());
    ASSERT_TRUE(rig.runCycle());
    // One feed request for each of the two cycles, so the second check read the feed again instead
    // of reusing the first answer.
    EXPECT_EQ(rig.server.requests(FeedEngineRig::kFeedPath), 2);
}

// With postpone set, the delegate keeps the continuation instead of letting the relaunch go on.
// The cycle still counts as finished for runCycle, and the staged copy has to stay on disk until
// the continuation is called.
TEST(FeedUpdateEngine, APostponedRelaunchStartsTheHelperOnlyWhenContinued) {
    FeedEngineRig rig;
    rig.publish({.archive = rig.releaseArchive()});
    rig.delegate->postpone = true;
    ASSERT_TRUE(rig.runCycle());
    EXPECT_FALSE(rig.helper->launched.has_value());
    EXPECT_EQ(rig.terminations, 0);
    ASSERT_TRUE(rig.delegate->continuation);
    EXPECT_EQ(rig.stagingFolders().size(), 1);

    // The checks below follow without waiting, so the helper's launch and the request to terminate
    // must both happen inside this call.
    rig.delegate->continuation();
    EXPECT_TRUE(rig.helper->launched.has_value());
    EXPECT_EQ(rig.terminations, 1);
}

// Stopping hinges on the helper's answer. If it stops, the call returns true and the staging
// folder goes; if it does not, the call returns false and the folder stays, because the helper may
// still move that copy into place.
TEST(FeedUpdateEngine, AHandedOverInstallationIsStoppedWithItsStagedCopyOnlyOnceTheHelperEnds) {
    for (const bool helperStops : {true, false}) {
        FeedEngineRig rig;
        rig.publish({.archive = rig.releaseArchive()});
        ASSERT_TRUE(rig.runCycle());
        ASSERT_TRUE(rig.helper->launched.has_value());
        ASSERT_EQ(rig.stagingFolders().size(), 1);
        rig.helper->stops = helperStops;
        EXPECT_EQ(rig.engine->stopPendingInstallation(), helperStops);
        EXPECT_EQ(rig.helper->stopRequests, 1);
        // A helper that still waits keeps the copy it was given.
        EXPECT_EQ(rig.stagingFolders().isEmpty(), helperStops) << helperStops;
        EXPECT_TRUE(rig.installUntouched());
    }
    // Nothing handed over: nothing to stop.
    FeedEngineRig idle;
    // This engine has run no cycle, so stopPendingInstallation must report success without asking
    // the helper.
    idle.makeEngine();
    EXPECT_TRUE(idle.engine->stopPendingInstallation());
    EXPECT_EQ(idle.helper->stopRequests, 0);
}

TEST(FeedUpdateEngine, AHelperThatDoesNotStartAbortsAndCleansUp) {
    FeedEngineRig rig;
    rig.publish({.archive = rig.releaseArchive()});
    rig.makeEngine();
    // Set before the cycle, so that the launch at its very end fails after the download and
    // unpacking have succeeded.
    rig.helper->starts = false;
    ASSERT_TRUE(rig.runCycle());
    // The failure arrives twice, as an abort event with the code in its text and as the cycle's
    // finalError. Both must name the same code.
    EXPECT_TRUE(rig.delegate->events.contains(
        QStringLiteral("abort:%1").arg(FeedUpdateEngine::helperUnavailable)));
    ASSERT_TRUE(rig.delegate->finalError.has_value());
    EXPECT_EQ(rig.delegate->finalError->code, FeedUpdateEngine::helperUnavailable);
    // The running program must not be ended here, since no helper is there to start it again.
    EXPECT_EQ(rig.terminations, 0);
    EXPECT_TRUE(rig.stagingFolders().isEmpty());
    EXPECT_TRUE(rig.installUntouched());
}

// The feed lists its builds in the order 2, 4, 3. Taking the first item would give 2 and taking
// the highest number without vetting would give 4, so neither shortcut passes.
TEST(FeedUpdateEngine, OffersTheNewestBuildThatPassesVetting) {
    FeedEngineRig rig;
    const QByteArray archive = rig.releaseArchive();
    // One signature serves the three items because they offer the same bytes. It is put into the
    // XML as Base64 text.
    const QByteArray signature = feedtest::signArchive(archive, rig.keys.secretKey).toBase64();
    // Each build gets a path of its own, so the server's request counts reveal which one was
    // chosen. Wrapping the first build in a QByteArray makes the chain a string concatenation; two
    // plain character pointers cannot be added.
    const auto item = [&](const char* build, const QString& path, const QByteArray& extra) {
        return "<item><orvanta:version>2.0." + QByteArray(build) +
               "</orvanta:version><orvanta:build>" + build + "</orvanta:build><orvanta:size>" +
               QByteArray::number(archive.size()) + "</orvanta:size><orvanta:edSignature>" +
               signature + "</orvanta:edSignature>" + extra + "<enclosure url=\"" +
               rig.server.url(path).toUtf8() + "\"/></item>";
    };
    // Build 4 needs a newer system than this one; build 3 is the one to take; build 2 is older.
    const QByteArray body =
        "<rss version=\"2.0\" xmlns:orvanta=\"urn:orvanta:update-feed:1\"><channel>" +
        item("2", QStringLiteral("/updates/direct/2"), {}) +
        item("4", QStringLiteral("/updates/direct/4"),
             "<orvanta:minimumSystemVersion>99</orvanta:minimumSystemVersion>") +
        item("3", QStringLiteral("/updates/direct/3"), {}) + "</channel></rss>\n";
    // This feed is written by hand instead of through publish, so it is signed here, once its text
    // is complete; a later change to the body would no longer match the signature.
    rig.server.put(FeedEngineRig::kFeedPath,
                   {.body = feedtest::signFeed(body, rig.keys.secretKey)});
    // The builds that must not be taken are served as well, so a wrong choice would download
    // normally and show up in the counts below instead of as a failed request.
    for (const char* build : {"2", "3", "4"}) {
        rig.server.put(QStringLiteral("/updates/direct/") + QLatin1String(build),
                       {.body = archive});
    }
    ASSERT_TRUE(rig.runCycle());
    EXPECT_FALSE(rig.delegate->finalError.has_value());
    EXPECT_TRUE(rig.helper->launched.has_value());
    EXPECT_EQ(rig.server.requests(QStringLiteral("/updates/direct/3")), 1);
    EXPECT_EQ(rig.server.requests(QStringLiteral("/updates/direct/4")), 0);
    EXPECT_EQ(rig.server.requests(QStringLiteral("/updates/direct/2")), 0);
}

TEST(FeedUpdateEngine, NoNewerReleaseEndsWithNoUpdateFound) {
    FeedEngineRig rig;
    // Vetting refuses a download on another host, so nothing is offered.
    rig.publish({.archive = rig.releaseArchive(),
                 .url = QStringLiteral("http://elsewhere.test/updates/direct/a")});
    ASSERT_TRUE(rig.runCycle());
    ASSERT_TRUE(rig.delegate->finalError.has_value());
    // Finding nothing to offer is reported through finalError with a code of its own, unlike a
    // user's refusal, which leaves finalError empty.
    EXPECT_EQ(rig.delegate->finalError->code, host::UpdateEngineError::kNoUpdateFound);
    EXPECT_EQ(rig.server.requests(FeedEngineRig::kArchivePath), 0);
}

// The first round declines the offer, before anything is downloaded; the second declines the
// installation, when the copy is already staged and has to be removed again.
TEST(FeedUpdateEngine, LaterAtEitherQuestionEndsTheCycleQuietlyAndCleansUp) {
    for (const bool atInstall : {false, true}) {
        FeedEngineRig rig;
        rig.publish({.archive = rig.releaseArchive()});
        rig.makeEngine();
        (atInstall ? rig.driver->acceptInstall : rig.driver->acceptUpdate) = false;
        ASSERT_TRUE(rig.runCycle());
        EXPECT_FALSE(rig.delegate->finalError.has_value());
        EXPECT_FALSE(rig.helper->launched.has_value());
        EXPECT_TRUE(rig.stagingFolders().isEmpty());
        // Declining the offer gives 0 archive requests, declining the installation gives 1.
        EXPECT_EQ(rig.server.requests(FeedEngineRig::kArchivePath), atInstall ? 1 : 0);
    }
}

// The cycle is started by hand instead of through runCycle, so that the second check can be made
// straight after the first, while that one is still under way.
TEST(FeedUpdateEngine, ASecondCheckDuringACycleBringsItForwardInsteadOfStartingAnother) {
    FeedEngineRig rig;
    rig.publish({.archive = rig.releaseArchive()});
    rig.makeEngine();
    ASSERT_TRUE(rig.engine->start());
    rig.engine->checkForUpdatesUserInitiated();
    rig.engine->checkForUpdatesUserInitiated();
    // Two checks but one call to the front: the first opened the cycle, the second found it
    // running.
    EXPECT_EQ(rig.driver->fronted, 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.delegate->finished; }));
    EXPECT_EQ(rig.server.requests(FeedEngineRig::kFeedPath), 1);
}

// Every way an attacker or a broken network can spoil an update: each is refused with its
// own code, nothing is installed and the staging folder is gone. A feed that is not
// believed leads to no download at all.
struct TamperCase {
    // Becomes the last part of the test's name through the generator at the end of the table, so
    // it must be unique and made of characters GoogleTest accepts there.
    const char* name;
    // Runs after the engine is made and before the cycle, so it can publish, replace server
    // answers and change the delegate, driver or file settings.
    std::function<void(FeedEngineRig&)> arrange;
    std::int64_t code;
    // False expects no archive request whatsoever, true at least one. Rows that leave it out
    // expect the download to be attempted.
    bool fetchesArchive = true;
};

// Adds a proper program file beside the entry under test, so that the archive is refused for that
// entry and not as an incomplete update.
std::vector<TestEntry> feedtestWithEntry(TestEntry entry) {
    return {{.name = "bin/orvanta", .content = "version 2"}, std::move(entry)};
}

// Leaves the signature to publish, so the archive passes that check and the cycle gets as far as
// unpacking, where these cases are meant to fail.
void publishEntries(FeedEngineRig& rig, const std::vector<TestEntry>& entries) {
    rig.publish({.archive = feedtest::makeArchive(entries)});
}

class FeedTampering : public ::testing::TestWithParam<TamperCase> {};

TEST_P(FeedTampering, IsRefusedWithItsCodeAndNothingInstalled) {
    FeedEngineRig rig;
    // 1 << 20 is 1,048,576 bytes. The cap is kept this low so that the table's file of zeros can
    // exceed it without a large test archive.
    rig.makeEngine(std::uint64_t(1) << 20);
    // Comes after makeEngine and before runCycle: the cases reach into the rig's driver and files,
    // and what they set must hold from the first request on.
    GetParam().arrange(rig);
    ASSERT_TRUE(rig.runCycle());
    ASSERT_TRUE(rig.delegate->finalError.has_value());
    EXPECT_EQ(rig.delegate->finalError->domain, host::UpdateEngineError::kEngineDomain);
    EXPECT_EQ(rig.delegate->finalError->code, GetParam().code);
    EXPECT_FALSE(rig.delegate->events.contains(QStringLiteral("install")));
    EXPECT_FALSE(rig.helper->launched.has_value());
    EXPECT_EQ(rig.terminations, 0);
    EXPECT_TRUE(rig.stagingFolders().isEmpty()) << rig.stagingFolders().join(u' ').toStdString();
    EXPECT_TRUE(rig.installUntouched());
    // Nothing was written beside the install folder either.
    EXPECT_EQ(QDir(rig.parent()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("orvanta")});
    // Both sides are booleans, so a row with fetchesArchive false also fails when the archive was
    // requested without need.
    EXPECT_EQ(rig.server.requests(FeedEngineRig::kArchivePath) > 0, GetParam().fetchesArchive);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FeedTampering,
    ::testing::Values(
        TamperCase{"FeedSignedWithAnotherKey",
                   [](FeedEngineRig& rig) {
                       // The signature is well formed but made with a key pair the engine does not
                       // know, so the feed must be dropped before its archive address is used.
                       rig.publish({.archive = rig.releaseArchive(),
                                    .feedKey = feedtest::TestKeys::generate().secretKey});
                   },
                   FeedUpdateEngine::feedSignatureInvalid, false},
        TamperCase{"FeedWithoutSignature",
                   [](FeedEngineRig& rig) {
                       rig.publish({.archive = rig.releaseArchive(), .unsignedFeed = true});
                   },
                   FeedUpdateEngine::feedSignatureInvalid, false},
        TamperCase{"ArchiveWithAnotherArchivesSignature",
                   [](FeedEngineRig& rig) {
                       // Signed with the right key but over other bytes, which shows that the
                       // signature is tied to this archive and not merely to the key.
                       const QByteArray other =
                           feedtest::signArchive("something else", rig.keys.secretKey);
                       rig.publish({.archive = rig.releaseArchive(), .signature = other});
                   },
                   FeedUpdateEngine::archiveSignatureInvalid},
        // Were it unpacked before its signature is checked, it would fail as unsafe instead.
        TamperCase{"UnsafeArchiveWithABadSignature",
                   [](FeedEngineRig& rig) {
                       rig.publish({.archive = feedtest::makeArchive(feedtestWithEntry(
                                        {.name = "bin/../../../escaped", .content = "x"})),
                                    .signature = feedtest::signArchive("something else",
                                                                       rig.keys.secretKey)});
                   },
                   FeedUpdateEngine::archiveSignatureInvalid},
        TamperCase{"ArchiveLargerThanAnnounced",
                   [](FeedEngineRig& rig) {
                       const QByteArray archive = rig.releaseArchive();
                       // The feed promises ten bytes fewer than the server sends: an archive of
                       // 500 bytes would be announced as 490. The server states the true length,
                       // so the excess can be seen before the body arrives.
                       rig.publish({.archive = archive,
                                    .announcedSize = std::uint64_t(archive.size() - 10)});
                   },
                   FeedUpdateEngine::oversizedDownload},
        // No length announced: the body is stopped as it streams past the feed's size.
        TamperCase{"ArchiveLargerThanAnnouncedWithoutALength",
                   [](FeedEngineRig& rig) {
                       const QByteArray archive = rig.releaseArchive();
                       rig.publish({.archive = archive,
                                    .announcedSize = std::uint64_t(archive.size() - 10)});
                       // Has to follow publish: put inserts into a QHash, where a later value for
                       // the same path replaces the earlier one.
                       rig.server.put(FeedEngineRig::kArchivePath,
                                      {.body = archive, .announceLength = false});
                   },
                   FeedUpdateEngine::oversizedDownload},
        TamperCase{"FeedOnAnotherHost",
                   [](FeedEngineRig& rig) {
                       rig.publish({.archive = rig.releaseArchive()});
                       rig.delegate->feed =
                           QStringLiteral("http://elsewhere.test/updates/direct/feed.xml");
                   },
                   FeedUpdateEngine::untrustedOrigin, false},
        TamperCase{"FeedRedirectedToAnotherHost",
                   [](FeedEngineRig& rig) {
                       rig.publish({.archive = rig.releaseArchive()});
                       // The address the delegate gives is on the rig's own server and just the
                       // redirect leads away, so the origin check must cover the redirect's target
                       // as well as the first address.
                       rig.server.put(
                           QStringLiteral("/updates/direct/moved.xml"),
                           {.status = 302,
                            .location = "http://elsewhere.test/updates/direct/feed.xml"});
                       rig.delegate->feed =
                           rig.server.url(QStringLiteral("/updates/direct/moved.xml"));
                   },
                   FeedUpdateEngine::untrustedOrigin, false},
        TamperCase{"EntryClimbingOut",
                   [](FeedEngineRig& rig) {
                       // Seen from the tree folder, bin/.. is the tree, the next .. its staging
                       // folder and the third the folder holding the installation. The file would
                       // land there, where the listing in the test body would find it.
                       publishEntries(rig, feedtestWithEntry(
                                               {.name = "bin/../../../escaped", .content = "x"}));
                   },
                   FeedUpdateEngine::unsafeArchive},
        TamperCase{"EntryWithAbsolutePath",
                   [](FeedEngineRig& rig) {
                       publishEntries(rig, feedtestWithEntry(
                                               {.name = "/tmp/orvanta-escaped", .content = "x"}));
                   },
                   FeedUpdateEngine::unsafeArchive},
        TamperCase{"SymlinkOutOfTheFolder",
                   [](FeedEngineRig& rig) {
                       // Resolved from bin, the three steps lead to the tree, the staging folder
                       // and then the folder around it, so the link leaves the tree although its
                       // own name lies inside.
                       publishEntries(rig, feedtestWithEntry({.kind = TestEntry::Kind::symlink,
                                                              .name = "bin/home",
                                                              .target = "../../.."}));
                   },
                   FeedUpdateEngine::unsafeArchive},
        TamperCase{"ZipBombOverTheCap",
                   [](FeedEngineRig& rig) {
                       // 8 << 20 is 8 MiB of zeros, eight times the cap of 1 MiB. Zeros compress
                       // to very little, so the download stays small and the limit is met during
                       // unpacking.
                       publishEntries(rig, feedtestWithEntry({.name = "share/zeros",
                                                              .zeros = std::int64_t(8) << 20}));
                   },
                   FeedUpdateEngine::unpackedTooLarge},
        TamperCase{"InterruptedDownload",
                   [](FeedEngineRig& rig) {
                       const QByteArray archive = rig.releaseArchive();
                       rig.publish({.archive = archive});
                       // Half the body is sent while the full length is still announced, so the
                       // early close can be told from a regular end.
                       rig.server.put(FeedEngineRig::kArchivePath,
                                      {.body = archive, .cutAfter = archive.size() / 2});
                   },
                   FeedUpdateEngine::downloadFailed},
        TamperCase{"DiskFullDuringDownload",
                   [](FeedEngineRig& rig) {
                       rig.publish({.archive = rig.releaseArchive()});
                       // Less room than the archive needs, so writing fails partway through the
                       // download and the partial file has to be cleaned up.
                       rig.files->room = 100;
                   },
                   FeedUpdateEngine::diskFull},
        TamperCase{"ArchiveWithoutTheProgram",
                   [](FeedEngineRig& rig) {
                       // Built without feedtestWithEntry, which would add the very program file
                       // this case leaves out.
                       publishEntries(rig, {{.name = "bin/other", .content = "x"}});
                   },
                   FeedUpdateEngine::incompleteUpdate},
        TamperCase{"CancelledDownload",
                   [](FeedEngineRig& rig) {
                       rig.publish({.archive = rig.releaseArchive()});
                       // Unlike declining a question, cancelling a running download ends the cycle
                       // with an error code. The archive request has already gone out by then, so
                       // fetchesArchive stays true.
                       rig.driver->cancelDownload = true;
                   },
                   host::UpdateEngineError::kInstallationCancelled}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
