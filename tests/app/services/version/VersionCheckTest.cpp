/*
 * Checks what the version notifier decides around update checks: when a start-up check is due,
 * which state a reply leads to, what is remembered between runs and which download addresses are
 * opened. A restart is played by configuring a new ProviderContainer over the same preferences,
 * while the clock and the running release are fixture fields that the tests change by hand.
 * Answers come from the current offer, or from a reply scripted for the check path, which takes
 * its place. Start-up checks follow the due rule and may send nothing; manual checks ask the
 * service regardless.
 */
#include "tests/app/services/version/VersionFixture.h"

#include "app/services/SecureStorageService.h"

namespace {

using fakeservice::Reply;
using testsupport::runCoro;

const QString kCheckPath = QStringLiteral("/app/version-check");

class VersionCheckTest : public VersionFixture {
protected:
    // Replaces the whole offer, so changing one property, such as the mandatory flag, means
    // stating the rest again.
    void offer(const QString& version, qint64 build, bool mandatory,
               std::optional<QString> url = QStringLiteral("https://downloads.example.test/a")) {
        endpoints.versions.latest = {version, build, mandatory, url, QStringLiteral("Fixes")};
    }

    // Writes the two preference keys directly, without running a check, so a test can choose a
    // time and a release freely. The time is text with milliseconds and no zone.
    void storeLastCheck(const QDateTime& at, const QString& release) {
        preferences->setString(AppVersionNotifier::kLastCheckTime,
                               at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        preferences->setString(AppVersionNotifier::kLastCheckRelease, release);
    }
};

TEST_F(VersionCheckTest, DueRuleFollowsReleaseTimeAndMandatoryAnswer) {
    // The release key joins platform, channel, version and build. A stored key that differs in the
    // build alone, 40 against 41, already makes the check due.
    const QString running = QStringLiteral("linux|direct|2.3.0+41");
    struct Case {
        const char* name;
        // Runs inside the loop, after the preferences have been emptied, and not when the table is
        // built.
        std::function<void()> arrange;
        bool due;
    };
    // The limit is 24 hours and includes the boundary: 86340 seconds ago is not due, 86400 is. A
    // stored time three days ahead gives a negative age, which is below the limit and so not due.
    const std::vector<Case> cases = {
        {"nothing stored", [] {}, true},
        {"another build checked a minute ago",
         [&] { storeLastCheck(now.addSecs(-60), QStringLiteral("linux|direct|2.3.0+40")); }, true},
        {"no time stored",
         [&] { preferences->setString(AppVersionNotifier::kLastCheckRelease, running); }, true},
        {"23 h 59 min ago", [&] { storeLastCheck(now.addSecs(-(24 * 3600 - 60)), running); },
         false},
        {"24 h 0 min ago", [&] { storeLastCheck(now.addSecs(-24 * 3600), running); }, true},
        {"stored time in the future", [&] { storeLastCheck(now.addDays(3), running); }, false},
        {"unparsable time",
         [&] {
             // Stores a valid pair first, so that the time overwritten next is the only thing
             // wrong.
             storeLastCheck(now, running);
             preferences->setString(AppVersionNotifier::kLastCheckTime, QStringLiteral("soon"));
         },
         true},
        {"unreadable preference",
         [&] {
             storeLastCheck(now, running);
             // A boolean sits where text is expected; this counts as having no time, so the check
             // is due.
             preferences->setBool(AppVersionNotifier::kLastCheckTime, true);
         },
         true},
    };
    for (const Case& c : cases) {
        // Without this, a case would inherit what the one before it stored: "no time stored" would
        // find the time left by "another build checked a minute ago".
        for (const QString& key : preferences->keys()) {
            preferences->remove(key);
        }
        c.arrange();
        // A fresh container for each case, so the decision rests on the preferences and not on an
        // answer held in memory.
        toolkit::state::ProviderContainer run;
        configure(run);
        EXPECT_EQ(run.notifier(appVersionProvider).shouldCheckForUpdate(), c.due) << c.name;
    }
}

TEST_F(VersionCheckTest, StartUpCheckPublishesOptionalAndMandatoryAnswers) {
    offer(QStringLiteral("2.4.0"), 50, false);
    // Listening starts before the check, so both changes are recorded. The idle state at the start
    // is not reported.
    std::vector<VersionCheckStatus> seen;
    auto subscription = container.listen(
        appVersionProvider, [&](const VersionCheckState& state) { seen.push_back(state.status); });
    runCoro(versions().checkOnAppStart());
    EXPECT_EQ(seen, (std::vector{VersionCheckStatus::checking, VersionCheckStatus::success}));
    ASSERT_TRUE(versions().state().response);
    EXPECT_TRUE(versions().state().response->needsUpdate);
    // The time comes from the fixture's clock, which stands still unless a test moves it, so it
    // can be compared exactly.
    EXPECT_EQ(versions().state().lastChecked, now);
    EXPECT_TRUE(container.read(hasAvailableUpdateProvider));
    EXPECT_FALSE(container.read(requiresForceUpdateProvider));
    EXPECT_EQ(preferences->getString(AppVersionNotifier::kLastCheckRelease),
              QStringLiteral("linux|direct|2.3.0+41"));

    // Checked just now and not mandatory: the next start-up check asks nothing.
    runCoro(versions().checkOnAppStart());
    EXPECT_EQ(versionChecks(), 1);

    offer(QStringLiteral("2.4.0"), 50, true);
    // A manual check goes out even though the last one was made at this very moment.
    runCoro(versions().checkForUpdate());
    EXPECT_TRUE(container.read(requiresForceUpdateProvider));
    // A mandatory answer in this run keeps the start-up check due.
    EXPECT_TRUE(versions().shouldCheckForUpdate());
}

TEST_F(VersionCheckTest, SkippedOptionalReleaseEndsIdleButMandatoryAndManualChecksShowIt) {
    offer(QStringLiteral("2.4.0"), 50, false);
    // Skipping needs no earlier check; the version and build are simply remembered.
    runCoro(versions().skipVersion(QStringLiteral("2.4.0"), 50));
    EXPECT_TRUE(versions().isVersionSkipped(QStringLiteral("2.4.0"), 50));
    // A skip holds for one exact build: 50 is skipped, 51 of the same version is not.
    EXPECT_FALSE(versions().isVersionSkipped(QStringLiteral("2.4.0"), 51));

    runCoro(versions().checkOnAppStart());
    // The check did run, as lastChecked shows, but its answer is withheld, so nothing is offered
    // to the user.
    EXPECT_EQ(versions().state().status, VersionCheckStatus::idle);
    EXPECT_FALSE(versions().state().response);
    EXPECT_EQ(versions().state().lastChecked, now);
    EXPECT_FALSE(container.read(hasAvailableUpdateProvider));

    runCoro(versions().checkForUpdate());
    EXPECT_EQ(versions().state().status, VersionCheckStatus::success);
    EXPECT_TRUE(container.read(hasAvailableUpdateProvider));

    offer(QStringLiteral("2.4.0"), 50, true);
    toolkit::state::ProviderContainer restarted;
    configure(restarted);
    // The clock has not moved since the last check, so without removing its time the start-up
    // check would not be due and nothing would be asked.
    preferences->remove(AppVersionNotifier::kLastCheckTime);
    runCoro(restarted.notifier(appVersionProvider).checkOnAppStart());
    EXPECT_EQ(restarted.read(appVersionProvider).status, VersionCheckStatus::success);
    // The skip of build 50 is still stored, but a mandatory answer overrides it.
    EXPECT_TRUE(restarted.read(requiresForceUpdateProvider));
}

TEST_F(VersionCheckTest, MalformedRepliesEndInErrorAndKeepThePreviousAnswer) {
    offer(QStringLiteral("2.4.0"), 50, false);
    runCoro(versions().checkForUpdate());
    // Kept as a copy to compare with after each bad reply below.
    const auto previous = versions().state().response;
    ASSERT_TRUE(previous);

    // A complete answer without the build numbers, which may be absent. The cases below each spoil
    // one thing in it.
    const nlohmann::json good = {{"current_version", "2.3.0"},
                                 {"latest_version", "2.4.0"},
                                 {"needs_update", true},
                                 {"must_update", false}};
    struct Case {
        const char* name;
        Reply reply;
        const char* error; // nullptr: any text
    };
    // Works on a copy, so the good body stays whole for the next case.
    auto without = [&](const char* key) {
        nlohmann::json body = good;
        body.erase(key);
        return Reply::json(200, body);
    };
    auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json body = good;
        body[key] = std::move(value);
        return Reply::json(200, body);
    };
    // The status case carries a good body, so only the status can fail it. A build of 41.0 is
    // refused although it is a whole number, because JSON holds it as floating point.
    const std::vector<Case> cases = {
        {"status 500", Reply::json(500, good), "版本检查失败，状态码: 500"},
        {"no needs_update", without("needs_update"), nullptr},
        {"no latest_version", without("latest_version"), nullptr},
        {"build as text", with("latest_build_number", "41"), nullptr},
        {"build as 41.0", with("latest_build_number", 41.0), nullptr},
        {"boolean as text", with("must_update", "false"), nullptr},
        {"not an object", Reply::json(200, nlohmann::json::array()), nullptr},
    };
    for (const Case& c : cases) {
        // The queued reply is used up by the check on the next line, so every case meets its own.
        service.enqueueReply("POST", kCheckPath, c.reply);
        runCoro(versions().checkForUpdate());
        EXPECT_EQ(versions().state().status, VersionCheckStatus::error) << c.name;
        ASSERT_TRUE(versions().state().error) << c.name;
        if (c.error) {
            EXPECT_EQ(*versions().state().error, QString::fromUtf8(c.error)) << c.name;
        }
        // An error replaces the status and not the response, so an update that was already offered
        // is not lost to one bad reply.
        EXPECT_EQ(versions().state().response, previous) << c.name;
    }

    // Null is accepted where text and 41.0 are not, and the build then reads as 1.
    service.enqueueReply("POST", kCheckPath, with("latest_build_number", nullptr));
    runCoro(versions().checkForUpdate());
    EXPECT_EQ(versions().state().response->latestBuildNumber, 1);
}

TEST_F(VersionCheckTest, AnAnswerThatNeverComesEndsAsAnErrorNotAStuckCheck) {
    // Far below the 5 seconds given to runCoro, so it is the check's own limit that ends the wait
    // and not the test helper's.
    checkTimeout = 300ms;
    service.setReply("POST", kCheckPath, Reply::hanging());
    runCoro(versions().checkOnAppStart(), 5s);
    EXPECT_EQ(versions().state().status, VersionCheckStatus::error);
    EXPECT_TRUE(versions().state().error);
}

TEST_F(VersionCheckTest, MandatoryAnswerSurvivesARestartUntilTheServiceLiftsIt) {
    offer(QStringLiteral("2.4.0"), 50, true);
    runCoro(versions().checkOnAppStart());
    ASSERT_TRUE(container.read(requiresForceUpdateProvider));

    // Reopened an hour later: gated from the first frame, and the check is due again.
    now = now.addSecs(3600);
    // One hour is well under the 24-hour limit, so the check below is due only because the
    // mandatory answer is remembered.
    toolkit::state::ProviderContainer second;
    configure(second);
    EXPECT_TRUE(second.read(requiresForceUpdateProvider));
    EXPECT_TRUE(second.read(hasAvailableUpdateProvider));
    // The service cannot be reached: the gate stays.
    service.setReply("POST", kCheckPath, Reply::json(503, nlohmann::json::object()));
    runCoro(second.notifier(appVersionProvider).checkOnAppStart());
    // The error shows that the check really went out; the gate was kept in spite of the failure
    // and not for lack of trying.
    EXPECT_EQ(second.read(appVersionProvider).status, VersionCheckStatus::error);
    EXPECT_TRUE(second.read(requiresForceUpdateProvider));

    // The service no longer demands it: the gate lifts and stays lifted after a restart.
    service.setReply("POST", kCheckPath, std::nullopt);
    // With the scripted 503 removed, the endpoint answers from the offer again.
    offer(QStringLiteral("2.4.0"), 50, false);
    runCoro(second.notifier(appVersionProvider).checkOnAppStart());
    EXPECT_FALSE(second.read(requiresForceUpdateProvider));
    // A third run proves that the lifting was stored and not just held in the second container's
    // memory.
    toolkit::state::ProviderContainer third;
    configure(third);
    EXPECT_FALSE(third.read(requiresForceUpdateProvider));
}

TEST_F(VersionCheckTest, TheUpdatedCopyIsNotHeldByTheOldReleasesMandatoryAnswer) {
    offer(QStringLiteral("2.4.0"), 50, true);
    runCoro(versions().checkOnAppStart());
    ASSERT_TRUE(container.read(requiresForceUpdateProvider));

    // The user installed the update and starts it with the service out of reach.
    runningVersion = QStringLiteral("2.4.0");
    // Both parts of the running release change before the new container is configured, so it
    // starts out as 2.4.0 build 50.
    runningBuild = QStringLiteral("50");
    toolkit::state::ProviderContainer updated;
    configure(updated);
    // The remembered answer demanded exactly the release that now runs, so it no longer applies,
    // and this is settled before any request is made.
    EXPECT_FALSE(updated.read(requiresForceUpdateProvider));
    service.setReply("POST", kCheckPath, Reply::json(503, nlohmann::json::object()));
    runCoro(updated.notifier(appVersionProvider).checkOnAppStart());
    // The check failed, so no reply from the service helped to lift the gate.
    EXPECT_EQ(updated.read(appVersionProvider).status, VersionCheckStatus::error);
    EXPECT_FALSE(updated.read(requiresForceUpdateProvider));
}

TEST_F(VersionCheckTest, ClearingLocalDataRemovesTheRememberedMandatoryAnswer) {
    offer(QStringLiteral("2.4.0"), 50, true);
    runCoro(versions().checkOnAppStart());
    // Stores a second kind of memory next to the mandatory answer, so the clearing can be checked
    // for both.
    runCoro(versions().skipVersion(QStringLiteral("2.5.0"), 1));
    // The secure storage is new and empty; what matters is that the preferences are the ones the
    // notifier reads.
    SecureStorageService store(std::make_shared<toolkit::InMemorySecureStorage>(), preferences);
    ASSERT_TRUE(runCoro(store.clearNonAuthenticationData()));

    // A new container is needed because the first one may still hold the mandatory answer in
    // memory.
    toolkit::state::ProviderContainer afterClear;
    configure(afterClear);
    EXPECT_FALSE(afterClear.read(requiresForceUpdateProvider));
    EXPECT_TRUE(afterClear.notifier(appVersionProvider).shouldCheckForUpdate());
    EXPECT_FALSE(
        afterClear.notifier(appVersionProvider).isVersionSkipped(QStringLiteral("2.5.0"), 1));
}

TEST_F(VersionCheckTest, OnlyHttpsDownloadAddressesAreOpened) {
    // Other schemes, an empty address and an https address without a host are all refused.
    for (const char* address : {"http://downloads.example.test/a", "file:///etc/passwd",
                                "smb://share/app", "javascript:alert(1)", "", "https://"}) {
        offer(QStringLiteral("2.4.0"), 50, false, QString::fromUtf8(address));
        runCoro(versions().checkForUpdate());
        // The check itself succeeds with a refused address: the response is there to dereference,
        // and only the link is withheld.
        const VersionCheckResponse response = *versions().state().response;
        EXPECT_FALSE(AppVersionNotifier::downloadLink(response)) << address;
        EXPECT_FALSE(runCoro(versions().openDownload(response))) << address;
    }
    EXPECT_TRUE(browser->launched().isEmpty());
    // A download that was never opened must not leave a record, or a later start could confirm an
    // upgrade nobody began.
    EXPECT_FALSE(preferences->contains(AppVersionNotifier::kPendingUpgrade));

    offer(QStringLiteral("2.4.0"), 50, false, QStringLiteral("https://downloads.example.test/a"));
    runCoro(versions().checkForUpdate());
    EXPECT_TRUE(runCoro(versions().openDownload(*versions().state().response)));
    ASSERT_EQ(browser->launched().size(), 1);
    EXPECT_EQ(browser->launched().front(),
              QUrl(QStringLiteral("https://downloads.example.test/a")));
    // The record names both ends of the upgrade, 2.3.0 build 41 and 2.4.0 build 50. It is compared
    // as text, so the order of its fields matters too.
    EXPECT_EQ(preferences->getString(AppVersionNotifier::kPendingUpgrade),
              QStringLiteral("{\"source_version\":\"2.3.0\",\"target_version\":\"2.4.0\","
                             "\"source_build_number\":41,\"target_build_number\":50,"
                             "\"platform\":\"linux\",\"channel\":\"direct\"}"));

    // The address is good this time, so the false answer comes from the browser failing to open
    // it.
    browser->setResult(false);
    EXPECT_FALSE(runCoro(versions().openDownload(*versions().state().response)));
}

} // namespace
