/*
 * Drives the updater controller directly, without the channel, by playing both of its neighbours:
 * the user who checks and resumes, and the engine that reports progress through the delegate. A
 * cycle runs from checking through downloading to a relaunch, where the controller needs a permit
 * from the safety gate. If the gate is ready the installation goes on at once, otherwise the
 * controller keeps the engine's continuation until a confirmed resume. Tests read the results from
 * the stage, the list of sent statuses, the gate and the engine's counters.
 */
#include "host/DirectUpdaterController.h"
#include "tests/host/update/UpdaterRig.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

namespace {

using hosttest::updateFailureOf;
using hosttest::UpdaterRig;
using Stages = QStringList;

// Null differs from the undefined value that QCborMap returns for an absent key, so comparing with
// this also requires the failure key to be present.
const QCborValue kNoFailure(nullptr);

// Covers four reasons for refusing a check: no confirmation, a failed trust check, an engine that
// does not start and an installation under way. Each has its own rig, so the counters start from
// zero.
TEST(DirectUpdaterControllerTest, RefusedChecksChangeNothingAndSendNoStatus) {
    {
        UpdaterRig rig;
        // An unconfirmed check is refused before an engine is even made.
        EXPECT_EQ(updateFailureOf([&] { rig.controller->checkForUpdates(false); }),
                  QStringLiteral("USER_CONFIRMATION_REQUIRED"));
        EXPECT_EQ(rig.engine.made, 0);
    }
    {
        UpdaterRig rig;
        // The checks read the file system afresh: a copy that turns read-only is refused.
        rig.trust.files.readOnly = true;
        EXPECT_EQ(updateFailureOf([&] { rig.controller->checkForUpdates(true); }),
                  QStringLiteral("READ_ONLY_LOCATION"));
        EXPECT_EQ(rig.engine.made, 0);
        EXPECT_EQ(rig.controller->stage(), QStringLiteral("unconfigured"));
        EXPECT_TRUE(rig.statuses.empty());
    }
    {
        UpdaterRig rig;
        rig.engine.starts = false;
        EXPECT_EQ(updateFailureOf([&] { rig.controller->checkForUpdates(true); }),
                  QStringLiteral("UPDATER_START_FAILED"));
        EXPECT_EQ(updateFailureOf([&] { rig.controller->checkForUpdates(true); }),
                  QStringLiteral("UPDATER_START_FAILED"));
        // An engine that did not start is not kept: the next check builds a new one.
        EXPECT_EQ(rig.engine.made, 2);
        // The engine was made twice but never asked to check, since a failed start ends the
        // attempt first.
        EXPECT_EQ(rig.engine.checks, 0);
        EXPECT_TRUE(rig.statuses.empty());
    }
    {
        UpdaterRig rig;
        rig.runCycleToInstall();
        // The cycle has already sent statuses, so the test compares with their number at this
        // point and not with zero.
        const auto sent = rig.statuses.size();
        EXPECT_EQ(updateFailureOf([&] { rig.controller->checkForUpdates(true); }),
                  QStringLiteral("TERMINATION_UNCONFIRMED"));
        EXPECT_EQ(rig.statuses.size(), sent);
    }
}

TEST(DirectUpdaterControllerTest, AcceptedChecksStartTheEngineOnceWithEverythingAutomaticOff) {
    UpdaterRig rig;
    ASSERT_NO_THROW(rig.controller->checkForUpdates(true));
    // The list is compared exactly, so all three switches must be set, in this order and once
    // each.
    EXPECT_EQ(rig.engine.settings,
              QStringList({QStringLiteral("checks=off"), QStringLiteral("downloads=off"),
                           QStringLiteral("profile=off")}));
    // Moving on to downloading first makes the second check visible as a new checking entry in the
    // stages.
    rig.delegate().willDownloadUpdate();
    // A check during a running cycle asks the same engine again.
    ASSERT_NO_THROW(rig.controller->checkForUpdates(true));
    EXPECT_EQ(rig.engine.made, 1);
    EXPECT_EQ(rig.engine.checks, 2);
    EXPECT_EQ(rig.stages(), Stages({QStringLiteral("checking"), QStringLiteral("downloading"),
                                    QStringLiteral("checking")}));
    const QCborMap status = rig.statuses.front();
    EXPECT_EQ(status.size(), 4);
    EXPECT_EQ(status.value(QStringLiteral("simulation")), QCborValue(false));
    EXPECT_EQ(status.value(QStringLiteral("upgradeConfirmed")), QCborValue(false));
    EXPECT_EQ(status.value(QStringLiteral("failure")), kNoFailure);
}

// The delegate gives its answers as return values: an empty optional means yes, and a failure
// object carries the reason for a no.
TEST(DirectUpdaterControllerTest, TheEngineQuestionsAreAnsweredByTheTrustChecks) {
    UpdaterRig rig;
    EXPECT_EQ(rig.delegate().feedURL(),
              QStringLiteral("https://updates.example.test/updates/direct/feed.xml"));
    EXPECT_FALSE(rig.delegate().mayCheckForUpdates().has_value());
    host::UpdateRelease release;
    release.downloadUrl = QUrl(QStringLiteral("https://updates.example.test/updates/direct/a.tar"));
    release.displayVersion = QStringLiteral("1.2.3");
    release.buildVersion = QStringLiteral("10");
    release.contentLength = 5;
    // The refusal is returned, not thrown, and its code and its what() text are the same string.
    const auto refused = rig.delegate().vetRelease(release);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code(), QStringLiteral("INVALID_RELEASE"));
    EXPECT_EQ(QString::fromStdString(refused->what()), QStringLiteral("INVALID_RELEASE"));

    // The flavor changes after the rig was built and after one question was already answered with
    // yes. The next answer differs, so the identity is evaluated for each question and not
    // remembered.
    rig.trust.identity.identity.flavor = QStringLiteral("adhoc");
    const auto mayNot = rig.delegate().mayCheckForUpdates();
    ASSERT_TRUE(mayNot.has_value());
    EXPECT_EQ(mayNot->code(), QStringLiteral("IDENTITY_MISMATCH"));
}

TEST(DirectUpdaterControllerTest, DownloadProgressRidesOnDownloadingStatusesOncePerPercent) {
    UpdaterRig rig;
    rig.delegate().willDownloadUpdate();
    // 0, 2, 4, 5, 5, 75 and 100 percent.
    for (const std::uint64_t received : {0, 5, 9, 10, 11, 150, 200}) {
        rig.delegate().didReceiveUpdateData(received, 200);
    }
    // More than was announced is the engine's to refuse, never a progress over 100.
    rig.delegate().didReceiveUpdateData(201, 200);
    // One status from willDownloadUpdate plus six distinct percentages make seven. The repeated 5
    // and the oversized 201 add none.
    ASSERT_EQ(rig.statuses.size(), 7u);
    // The stage change itself has no progress key, as no data has arrived yet. This is also why
    // the loop below starts at index 1.
    EXPECT_FALSE(rig.statuses[0].contains(QStringLiteral("progress")));
    std::vector<qint64> percents;
    for (std::size_t i = 1; i < rig.statuses.size(); ++i) {
        EXPECT_EQ(rig.statuses[i].value(QStringLiteral("stage")).toString(),
                  QStringLiteral("downloading"));
        EXPECT_TRUE(rig.statuses[i].value(QStringLiteral("failure")).isNull());
        percents.push_back(rig.statuses[i].value(QStringLiteral("progress")).toInteger());
    }
    EXPECT_EQ(percents, (std::vector<qint64>{0, 2, 4, 5, 75, 100}));
    // The capability map keeps to its ten keys; the percent travels on the statuses only.
    const QCborMap capabilities = rig.controller->capabilities();
    EXPECT_EQ(capabilities.size(), 10);
    EXPECT_FALSE(capabilities.contains(QStringLiteral("progress")));
    EXPECT_EQ(capabilities.value(QStringLiteral("stage")).toString(),
              QStringLiteral("downloading"));
}

TEST(DirectUpdaterControllerTest, ARelaunchWithTheGateReadyInstallsAtOnce) {
    UpdaterRig rig;
    rig.makeGateReady();
    rig.runCycleToInstall();
    bool continued = false;
    // False tells the engine to carry on by itself, so the continuation is not kept and must not
    // be called either.
    EXPECT_FALSE(rig.delegate().shouldPostponeRelaunch([&] { continued = true; }));
    EXPECT_FALSE(continued);
    EXPECT_EQ(rig.stages(), Stages({QStringLiteral("checking"), QStringLiteral("available"),
                                    QStringLiteral("downloading"), QStringLiteral("verifying"),
                                    QStringLiteral("ready"), QStringLiteral("installing")}));
    ASSERT_TRUE(rig.controller->installPermit().has_value());
    // Controller and gate have to name the same permit. While it is out, new captures are refused.
    EXPECT_EQ(rig.gate.permit(), rig.controller->installPermit());
    EXPECT_FALSE(rig.gate.allowsNewCapture());
}

TEST(DirectUpdaterControllerTest,
     AnAuthorisedInstallationThatDoesNotEndTheProgramGivesItsPermitBack) {
    // The rig is given 50 ms here so that the controller gives up on the installation within the
    // test.
    UpdaterRig rig(std::chrono::milliseconds(50));
    rig.makeGateReady();
    rig.runCycleToInstall();
    ASSERT_FALSE(rig.delegate().shouldPostponeRelaunch([] {}));
    ASSERT_FALSE(rig.gate.allowsNewCapture());
    // Nothing ended the process and the engine said nothing more.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.gate.allowsNewCapture(); }));
    EXPECT_FALSE(rig.controller->installPermit().has_value());
    EXPECT_FALSE(rig.controller->isUpdateInstallationPending());
    EXPECT_EQ(rig.stages().back(), QStringLiteral("failed"));
    EXPECT_EQ(rig.lastFailure(), QCborValue(QStringLiteral("UPDATE_ENGINE_FAILED")));
    // Whatever waited to install the staged copy was stopped first, so the given-up
    // installation cannot happen after all once the program ends later.
    EXPECT_EQ(rig.engine.installerStopRequests, 1);
}

TEST(DirectUpdaterControllerTest,
     AnInstallationThatCannotBeStoppedKeepsItsPermitAndStaysInstalling) {
    UpdaterRig rig(std::chrono::milliseconds(50));
    // The scripted engine will now report that its installer could not be stopped, which is the
    // one difference from the test before.
    rig.engine.installerStops = false;
    rig.makeGateReady();
    rig.runCycleToInstall();
    ASSERT_FALSE(rig.delegate().shouldPostponeRelaunch([] {}));
    // The gate stays closed in this case and cannot serve as the signal. The count of stop
    // requests shows that the controller has made its attempt.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.engine.installerStopRequests > 0; }));
    // The installation still happens when the program ends: captures stay refused.
    EXPECT_TRUE(rig.controller->installPermit().has_value());
    EXPECT_TRUE(rig.controller->isUpdateInstallationPending());
    EXPECT_FALSE(rig.gate.allowsNewCapture());
    EXPECT_EQ(rig.stages().back(), QStringLiteral("installing"));
}

// Walks a postponed relaunch through a refused resume, an unconfirmed one and a successful one.
// The continuation is counted, not just flagged, so running it twice would be noticed.
TEST(DirectUpdaterControllerTest, ARelaunchWaitsForIdleAndResumesOnlyOnceTheGateIsReady) {
    UpdaterRig rig;
    rig.reportRecording();
    rig.runCycleToInstall();
    int continued = 0;
    // True makes the engine wait, with the continuation left in the controller's hands. No permit
    // is taken yet, so captures may still start.
    EXPECT_TRUE(rig.delegate().shouldPostponeRelaunch([&] { ++continued; }));
    EXPECT_EQ(rig.controller->stage(), QStringLiteral("waitingForIdle"));
    EXPECT_EQ(rig.lastFailure(), QCborValue(QStringLiteral("TERMINATION_UNCONFIRMED")));
    EXPECT_FALSE(rig.gate.permit().has_value());
    EXPECT_TRUE(rig.gate.allowsNewCapture());

    // Still recording: refused again, the continuation kept.
    EXPECT_EQ(updateFailureOf([&] { rig.controller->resumeInstallation(true); }),
              QStringLiteral("TERMINATION_UNCONFIRMED"));
    EXPECT_EQ(rig.stages().back(), QStringLiteral("waitingForIdle"));
    EXPECT_EQ(updateFailureOf([&] { rig.controller->resumeInstallation(false); }),
              QStringLiteral("USER_CONFIRMATION_REQUIRED"));
    EXPECT_EQ(continued, 0);

    rig.makeGateReady();
    // An empty code means the call raised no failure. The continuation runs inside this call, so
    // the count can be checked right after it.
    EXPECT_EQ(updateFailureOf([&] { rig.controller->resumeInstallation(true); }), QString());
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(rig.controller->stage(), QStringLiteral("installing"));
    // With a continuation at hand the installation goes on through the engine, and the application
    // is not asked to end.
    EXPECT_EQ(rig.terminations, 0);
    // Installing: nothing is waiting to be resumed any more.
    EXPECT_EQ(updateFailureOf([&] { rig.controller->resumeInstallation(true); }),
              QStringLiteral("INVALID_HANDLE"));
}

TEST(DirectUpdaterControllerTest, ResumingWithoutAHeldContinuationAsksTheApplicationToEnd) {
    UpdaterRig rig;
    // With no installation pending there is nothing to resume, even though the user has confirmed.
    EXPECT_EQ(updateFailureOf([&] { rig.controller->resumeInstallation(true); }),
              QStringLiteral("INVALID_HANDLE"));
    rig.reportRecording();
    rig.runCycleToInstall();
    // A quit declined during the installation leaves it waiting without a continuation.
    rig.controller->terminationDeclined();
    rig.makeGateReady();
    // The resume is accepted although no continuation is left, and the termination request takes
    // its place.
    EXPECT_EQ(updateFailureOf([&] { rig.controller->resumeInstallation(true); }), QString());
    EXPECT_EQ(rig.terminations, 1);
}

// A permit only holds for the activity it was granted under. Authorising again after a new report
// has to fail, clear the permit in both controller and gate, and put the installation back to
// waiting.
TEST(DirectUpdaterControllerTest, AnActivityReportAfterThePermitWithdrawsIt) {
    UpdaterRig rig;
    rig.makeGateReady();
    rig.runCycleToInstall();
    ASSERT_TRUE(rig.controller->authorizeUpdateTermination());
    const auto permit = rig.controller->installPermit();
    ASSERT_TRUE(permit.has_value());
    rig.reportRecording();
    EXPECT_FALSE(rig.controller->authorizeUpdateTermination());
    EXPECT_FALSE(rig.controller->installPermit().has_value());
    EXPECT_FALSE(rig.gate.permit().has_value());
    EXPECT_EQ(rig.controller->stage(), QStringLiteral("waitingForIdle"));
}

TEST(DirectUpdaterControllerTest, CycleEndsBecomeTheirStatuses) {
    using Error = host::UpdateEngineError;
    // Pairs the error that ends a cycle with the stage and failure that the last status must show.
    struct Case {
        Error error;
        const char* stage;
        QCborValue failure;
    };
    // Domain and code have to match together. The no-update code under another domain counts as a
    // plain failure, and so does 2001, a code without a case of its own here.
    const Case cases[] = {
        {Error{Error::kEngineDomain, Error::kNoUpdateFound}, "noUpdate", kNoFailure},
        {Error{Error::kEngineDomain, Error::kInstallationCancelled}, "cancelled",
         QCborValue(QStringLiteral("INSTALLER_CANCELLED"))},
        {Error{Error::kEngineDomain, 2001}, "failed",
         QCborValue(QStringLiteral("UPDATE_ENGINE_FAILED"))},
        {Error{QStringLiteral("OtherDomain"), Error::kNoUpdateFound}, "failed",
         QCborValue(QStringLiteral("UPDATE_ENGINE_FAILED"))},
        {Error{host::UpdateFailure::kDomain, 1}, "failed",
         QCborValue(QStringLiteral("UPDATE_ENGINE_FAILED"))},
    };
    for (const Case& c : cases) {
        // Each case gets a new rig, so its last status cannot come from an earlier cycle.
        UpdaterRig rig;
        ASSERT_NO_THROW(rig.controller->checkForUpdates(true));
        rig.delegate().didFinishUpdateCycle(c.error);
        EXPECT_EQ(rig.controller->stage(), QString::fromLatin1(c.stage)) << c.stage;
        EXPECT_EQ(rig.lastFailure(), c.failure) << c.stage;
        // The capability map names the stage; its failure is the runtime checks' alone, and
        // this copy passes them.
        const QCborMap capabilities = rig.controller->capabilities();
        EXPECT_EQ(capabilities.size(), 10) << c.stage;
        EXPECT_EQ(capabilities.value(QStringLiteral("stage")).toString(),
                  QString::fromLatin1(c.stage));
        EXPECT_EQ(capabilities.value(QStringLiteral("failure")), kNoFailure) << c.stage;
    }
    UpdaterRig clean;
    ASSERT_NO_THROW(clean.controller->checkForUpdates(true));
    // A cycle that ends without an error after a mere check goes back to idle.
    clean.delegate().didFinishUpdateCycle(std::nullopt);
    EXPECT_EQ(clean.stages(), Stages({QStringLiteral("checking"), QStringLiteral("idle")}));
}

// An abort is reported twice, once by didAbort and once by the end of its cycle, and both have to
// give the same outcome. The installation that was waiting is dropped with it.
TEST(DirectUpdaterControllerTest, AnAbortClearsTheInstallationAndItsCycleEndSendsTheOutcomeAgain) {
    UpdaterRig rig;
    rig.reportRecording();
    rig.runCycleToInstall();
    int continued = 0;
    ASSERT_TRUE(rig.delegate().shouldPostponeRelaunch([&] { ++continued; }));
    // A cycle that ends cleanly after a postponed relaunch sends nothing.
    const auto sent = rig.statuses.size();
    rig.delegate().didFinishUpdateCycle(std::nullopt);
    EXPECT_EQ(rig.statuses.size(), sent);

    const host::UpdateEngineError cancelled{host::UpdateEngineError::kEngineDomain,
                                            host::UpdateEngineError::kInstallationCancelled};
    rig.delegate().didAbort(cancelled);
    rig.delegate().didFinishUpdateCycle(cancelled);
    // Only the stages after the first sent entries are compared, which leaves out those of the
    // cycle that led up to the installation.
    EXPECT_EQ(rig.stages().mid(static_cast<qsizetype>(sent)),
              Stages({QStringLiteral("cancelled"), QStringLiteral("cancelled")}));
    EXPECT_FALSE(rig.controller->isUpdateInstallationPending());
    EXPECT_TRUE(rig.gate.allowsNewCapture());
    // The gate is made ready so that it cannot be the reason for the refusal below. INVALID_HANDLE
    // then has to come from there being no installation left.
    rig.makeGateReady();
    // The dropped continuation is never run, and nothing waits to be resumed.
    EXPECT_EQ(updateFailureOf([&] { rig.controller->resumeInstallation(true); }),
              QStringLiteral("INVALID_HANDLE"));
    EXPECT_EQ(continued, 0);
}

} // namespace
