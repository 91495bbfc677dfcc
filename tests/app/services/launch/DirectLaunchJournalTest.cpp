/*
 * Exercises the launch journal through its provider and reads the result back from its folder,
 * mostly from state.json. Observing a release updates the last and highest release seen, a grant
 * opens consent with a baseline event, and later newer releases add upgrade events to the pending
 * list. Grants and withdrawals move a generation number on. Several tests change the files or hold
 * the lock from outside, because the journal has to judge consent by what is on disk as well as by
 * what happened in this run.
 */
#include "tests/app/services/launch/LaunchFixture.h"

#include "app/services/launch/RandomUuid.h"

#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using Operation = ScriptedJournalFileSystem::Operation;

class DirectLaunchJournalTest : public LaunchFixture {
protected:
    // One later run of the application that observes `release`.
    void launch(const LaunchRelease& release) {
        // A new container builds a new journal, so what this run knows of earlier ones comes from
        // the stored files and not from memory.
        toolkit::state::ProviderContainer run;
        configure(run);
        run.read(directLaunchJournalProvider)->observeReady(release);
    }

    // Keeps the order of the pending list, so that a test can compare the whole history at once.
    std::vector<std::string> events() const {
        std::vector<std::string> names;
        for (const auto& event : pending()) {
            names.push_back(event["event"].get<std::string>());
        }
        return names;
    }
};

TEST_F(DirectLaunchJournalTest, FirstLaunchWithoutConsentFollowsTheReleaseButRecordsNoEvent) {
    journal()->observeReady(linuxRelease("2.3.0", 41));
    const nlohmann::json state = stored();
    EXPECT_EQ(state["last"], linuxRelease("2.3.0", 41).toJson());
    EXPECT_EQ(state["high_water"], linuxRelease("2.3.0", 41).toJson());
    // Marks a release that was followed without consent, and so has no event of its own.
    EXPECT_EQ(state["last_tracked"], false);
    EXPECT_EQ(state["pending"], nlohmann::json::array());
    EXPECT_FALSE(journal()->isEnabled());
    EXPECT_FALSE(journal()->permissionGuard());
}

TEST_F(DirectLaunchJournalTest, GrantRecordsOneBaselineAndLaterLaunchesOnlyNewerReleases) {
    journal()->observeReady(linuxRelease("2.3.0", 41));
    journal()->setConsent(true);
    // The grant itself adds the baseline from the release observed before it; no further
    // observeReady is needed.
    ASSERT_EQ(pending().size(), 1u);
    const nlohmann::json baseline = pending()[0];
    EXPECT_EQ(baseline["event"], "launch_baseline_observed");
    EXPECT_EQ(baseline["source"], "consent_baseline");
    // Nothing was tracked before consent, so the source is given as unknown with build 0 instead
    // of being guessed.
    EXPECT_EQ(baseline["baseline_status"], "unknown");
    EXPECT_EQ(baseline["source_version"], "unknown");
    EXPECT_EQ(baseline["source_build_number"], 0);
    EXPECT_EQ(baseline["target_version"], "2.3.0");
    EXPECT_EQ(baseline["consent_granted_at"], stored()["granted_at"]);
    EXPECT_EQ(baseline["_consent_generation"], 1);
    // Version 4 form: the third group starts with 4 and the fourth with 8, 9, a or b.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(QString::fromStdString(baseline["event_id"])).hasMatch());
    EXPECT_NE(baseline["event_id"], baseline["fact_id"]);

    struct Step {
        LaunchRelease release;
        std::vector<std::string> expected;
    };
    const std::string base = "launch_baseline_observed";
    const std::string upgrade = "upgrade_first_successful_launch";
    // Each list is the full history after that step. A release counts as newer against the highest
    // one seen, not the last: after 50, going down to 41 and back to 50 adds nothing, while build
    // 51 of the same version does.
    const std::vector<Step> steps = {
        {linuxRelease("2.3.0", 41), {base}},                   // same release
        {linuxRelease("2.4.0", 50), {base, upgrade}},          // newer
        {linuxRelease("2.3.0", 41), {base, upgrade}},          // downgrade
        {linuxRelease("2.4.0", 50), {base, upgrade}},          // back to one already seen
        {linuxRelease("2.4.0", 51), {base, upgrade, upgrade}}, // newer build
    };
    for (const Step& step : steps) {
        launch(step.release);
        EXPECT_EQ(events(), step.expected)
            << step.release.version.toStdString() << "+" << step.release.build;
    }
    // Index 0 is the baseline, so the first upgrade is at 1 and names 41 as the release it came
    // from.
    EXPECT_EQ(pending()[1]["source_version"], "2.3.0");
    EXPECT_EQ(pending()[1]["source_build_number"], 41);
    EXPECT_EQ(pending()[1]["source"], "local_runtime_transition");
    EXPECT_EQ(pending()[2]["source_build_number"], 50);
}

TEST_F(DirectLaunchJournalTest, AtMost32EventsWait) {
    journal()->observeReady(linuxRelease("1.0.0", 1));
    journal()->setConsent(true);
    // The baseline and the 39 upgrades from build 2 to 40 make 40 events, eight more than may
    // wait. The last release still moves on to 40 when the list is full.
    for (qint64 build = 2; build <= 40; ++build) {
        launch(linuxRelease("1.0.0", build));
    }
    EXPECT_EQ(pending().size(), 32u);
    EXPECT_EQ(stored()["last"]["build"], 40);
}

TEST_F(DirectLaunchJournalTest, AMarkerAddedByHandOrAnotherPolicyEndsConsent) {
    journal()->setConsent(true);
    EXPECT_TRUE(journal()->isEnabled());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("withdrawals")));
    // The state file is left alone here, so the marker by itself has to end consent.
    QFile marker(folder.filePath(QStringLiteral("withdrawals/") + randomUuidV4()));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("withdrawn");
    marker.close();
    EXPECT_FALSE(journal()->isEnabled());
    EXPECT_FALSE(journal()->permissionGuard());

    journal()->setConsent(true);
    EXPECT_TRUE(journal()->isEnabled());
    // The first grant gave 1 and this one gives 2, so the two periods of consent can be told
    // apart.
    EXPECT_EQ(stored()["consent_generation"], 2);

    nlohmann::json state = stored();
    // Everything else in the state stays as granted: consent holds just for the policy it was
    // given under.
    state["policy"] = "direct-diagnostics-2025-01-01-v0";
    QFile file(folder.filePath(QStringLiteral("state.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(state.dump()));
    file.close();
    EXPECT_FALSE(journal()->isEnabled());
}

TEST_F(DirectLaunchJournalTest, WithdrawalWritesAMarkerEmptiesPendingAndEndsAGuard) {
    journal()->observeReady(linuxRelease("2.3.0", 41));
    journal()->setConsent(true);
    // Taken while consent holds and asked again after the withdrawal, as work already under way
    // would do.
    const auto guard = journal()->permissionGuard();
    ASSERT_TRUE(guard);
    EXPECT_TRUE((*guard)());

    journal()->setConsent(false);
    EXPECT_FALSE((*guard)());
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("withdrawals"))).entryList(QDir::Files).size(),
              1);
    EXPECT_EQ(pending(), nlohmann::json::array());
    EXPECT_FALSE(stored().contains("granted_at"));
    EXPECT_EQ(stored()["enabled"], false);
    // A withdrawal moves the number on too: 1 from the grant, 2 from here.
    EXPECT_EQ(stored()["consent_generation"], 2);
}

TEST_F(DirectLaunchJournalTest, AnotherCopyHoldingTheLockMakesEveryOperationFailSafe) {
    journal()->observeReady(linuxRelease("2.3.0", 41));
    journal()->setConsent(true);
    const QByteArray lockPath = QFile::encodeName(folder.filePath(QStringLiteral("journal.lock")));
    // flock locks belong to an open file description, so a second open in the same process
    // conflicts just as another process would.
    const int other = ::open(lockPath.constData(), O_WRONLY | O_APPEND);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    EXPECT_FALSE(journal()->isEnabled());
    EXPECT_FALSE(journal()->permissionGuard());
    journal()->observeReady(linuxRelease("2.4.0", 50)); // lost for this launch, no failure
    // Unlike the calls above, this one throws: the caller has to learn that the withdrawal was not
    // stored. It still takes effect in memory for this run.
    EXPECT_THROW(journal()->setConsent(false), LaunchJournalIoError);
    EXPECT_TRUE(journal()->withdrawnThisRun());
    ::close(other);

    // The file still says enabled, but this run sends nothing until a grant succeeds.
    EXPECT_EQ(stored()["enabled"], true);
    EXPECT_FALSE(journal()->isEnabled());
    journal()->setConsent(true);
    EXPECT_FALSE(journal()->withdrawnThisRun());
    EXPECT_TRUE(journal()->isEnabled());
}

TEST_F(DirectLaunchJournalTest, AFailedMarkerWriteStopsTheWithdrawalBeforeTheStateIsTouched) {
    journal()->setConsent(true);
    const nlohmann::json before = stored();
    // Failing just the marker write leaves state.json writable, so an unchanged state proves that
    // the marker comes first.
    files->failing = Operation::write;
    files->failingPath = QStringLiteral("withdrawals");
    EXPECT_THROW(journal()->setConsent(false), LaunchJournalIoError);
    EXPECT_EQ(stored(), before);
    // The stored state is still the one from the grant, so this no comes from the withdrawal
    // remembered in this run.
    EXPECT_FALSE(journal()->isEnabled());
    EXPECT_FALSE(journal()->permissionGuard());
}

TEST_F(DirectLaunchJournalTest, AReleaseThatIsNotNormalisedIsNotObserved) {
    // The first release has a version of two parts, the second a build of 0; either is enough to
    // be ignored.
    journal()->observeReady({QStringLiteral("linux"), QStringLiteral("2.3"), 41});
    journal()->observeReady({QStringLiteral("linux"), QStringLiteral("2.3.0"), 0});
    EXPECT_EQ(stored(), nullptr);
    EXPECT_FALSE(journal()->currentRelease());
}

} // namespace

// A stored generation that cannot be counted on from (at the top of its range, negative,
// beyond 64 signed bits) starts again at 0, which still differs from what it was.
TEST_F(DirectLaunchJournalTest, AConsentGenerationAtTheEndOfItsRangeStartsAgain) {
    struct Case {
        // Raw JSON text, so that a case can hold a number too large for qint64 or a value of
        // another type.
        const char* stored;
        qint64 next;
    };
    // The second value is the generation after one grant. 9223372036854775806 has room for one
    // more step and gives INT64_MAX; the next number has none and gives 0. The string "7" is no
    // number and ends at 1, like a first grant.
    const std::vector<Case> cases = {
        {"9223372036854775806", INT64_MAX},
        {"9223372036854775807", 0},
        {"18446744073709551615", 1},
        {"-3", 0},
        {"\"7\"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        QFile file(folder.filePath(QStringLiteral("state.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(R"({"journal_version":1,"consent_generation":)") + c.stored + "}");
        file.close();
        journal()->setConsent(true);
        EXPECT_EQ(stored()["consent_generation"], c.next);
        EXPECT_TRUE(journal()->isEnabled());
    }
}
