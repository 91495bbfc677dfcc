/*
 * Follows update events from the version notifier and service to the fake server, where they are
 * counted as requests and read back as decoded events. An event leaves only while there is both a
 * session and diagnostics consent. Opening a download also stores a pending-upgrade record in the
 * preferences, which a later start of the target release confirms and removes. Events reported
 * through the notifier may arrive after the call has returned, so the tests wait for them before
 * reading.
 */
#include "tests/app/services/version/VersionFixture.h"

namespace {

using fakeservice::Reply;
using testsupport::runCoro;
using testsupport::waitUntil;

const QString kEventsPath = QStringLiteral("/app/update-events");

class UpdateEventsTest : public VersionFixture {
protected:
    // The offer is optional and newer than the running 2.3.0 build 41, so each test starts with an
    // upgrade to report.
    UpdateEventsTest() {
        endpoints.versions.latest = {QStringLiteral("2.4.0"), 50, false,
                                     QStringLiteral("https://downloads.example.test/a"),
                                     std::nullopt};
    }

    // Relies on the offer set in the constructor: the check must end with a response, which is
    // dereferenced here.
    VersionCheckResponse answer() {
        runCoro(versions().checkForUpdate());
        return *versions().state().response;
    }
};

TEST_F(UpdateEventsTest, NothingLeavesWithoutConsentOrWithoutASession) {
    // Consent without a session.
    grantDiagnostics();
    auto& versionService = *container.read(versionCheckServiceProvider);
    EXPECT_FALSE(runCoro(
        versionService.submitPromptPresented(container.read(updateEventSenderProvider),
                                             QStringLiteral("2.3.0"), QStringLiteral("2.4.0"))));
    EXPECT_EQ(updateEventRequests(), 0);

    // A session without consent.
    container.read(directLaunchJournalProvider)->setConsent(false);
    // Consent was withdrawn before signing in, so at no moment do both conditions hold.
    signIn();
    const VersionCheckResponse response = answer();
    runCoro(versions().recordPromptPresented(response));
    // Opening the download succeeds all the same; only the report about it is held back.
    EXPECT_TRUE(runCoro(versions().openDownload(response)));
    EXPECT_EQ(updateEventRequests(), 0);
}

TEST_F(UpdateEventsTest, PromptAndDownloadAreReportedOncePerReleasePairUnderConsent) {
    signIn();
    grantDiagnostics();
    const VersionCheckResponse response = answer();
    runCoro(versions().recordPromptPresented(response));
    // The pair 2.3.0 to 2.4.0 has already been reported, so this call adds nothing, and neither
    // does the second download below: four calls make two events.
    runCoro(versions().recordPromptPresented(response));
    EXPECT_TRUE(runCoro(versions().openDownload(response)));
    EXPECT_TRUE(runCoro(versions().openDownload(response)));
    ASSERT_TRUE(waitUntil([&] { return endpoints.versions.updateEvents.size() == 2; }));
    // A reference rather than a copy, so the third event, which arrives later, can be read through
    // it as events[2].
    const auto& events = endpoints.versions.updateEvents;
    EXPECT_EQ(events[0].event, QStringLiteral("prompt_presented"));
    EXPECT_EQ(events[0].sourceVersion, QStringLiteral("2.3.0"));
    EXPECT_EQ(events[0].targetVersion, QStringLiteral("2.4.0"));
    EXPECT_EQ(events[1].event, QStringLiteral("download_opened"));
    EXPECT_EQ(events[1].result, QStringLiteral("success"));
    EXPECT_EQ(events[1].errorCode, std::nullopt);

    // A failed opening is reported although a success for the same pair has already gone out; the
    // two results are not folded into one.
    browser->setResult(false);
    EXPECT_FALSE(runCoro(versions().openDownload(response)));
    ASSERT_TRUE(waitUntil([&] { return endpoints.versions.updateEvents.size() == 3; }));
    EXPECT_EQ(events[2].result, QStringLiteral("error"));
    EXPECT_EQ(events[2].errorCode, QStringLiteral("DOWNLOAD_OPEN_FAILED"));

    const auto request = service.requestsTo("POST", kEventsPath).front();
    EXPECT_EQ(request.header("Content-Type"), QByteArrayLiteral("application/json; charset=UTF-8"));
    EXPECT_TRUE(request.header("Authorization").startsWith("Bearer "));
}

TEST_F(UpdateEventsTest, ConsentWithdrawnBeforeTheRepeatAfterARefreshStopsTheRepeat) {
    signIn();
    grantDiagnostics();
    auto journal = container.read(directLaunchJournalProvider);
    // The first transmission is refused as unauthorised; consent goes before the repeat.
    service.setHandler("POST", kEventsPath, [&](const fakeservice::RecordedRequest&) {
        // Runs while the first request is being answered: consent was there when it left and is
        // gone by the time the 401 is handled.
        journal->setConsent(false);
        return Reply::error(401, QStringLiteral("UNAUTHORIZED"));
    });
    auto& versionService = *container.read(versionCheckServiceProvider);
    EXPECT_FALSE(runCoro(
        versionService.submitPromptPresented(container.read(updateEventSenderProvider),
                                             QStringLiteral("2.3.0"), QStringLiteral("2.4.0"))));
    // Only the first transmission is counted, so consent is looked at again before a repeat and
    // not just once at the start.
    EXPECT_EQ(updateEventRequests(), 1);
}

TEST_F(UpdateEventsTest, RefusedOrUnnormalisableEventsAnswerFalse) {
    signIn();
    grantDiagnostics();
    auto& versionService = *container.read(versionCheckServiceProvider);
    const auto sender = container.read(updateEventSenderProvider);
    // "two" has no numeric form, so the call gives up before anything is sent.
    EXPECT_FALSE(runCoro(versionService.submitPromptPresented(sender, QStringLiteral("two"),
                                                              QStringLiteral("2.4.0"))));
    EXPECT_EQ(updateEventRequests(), 0);
    // Status 202 alone is not success; the body must say the event was accepted. The queued reply
    // serves one request, and the next one gets the endpoint's usual answer.
    service.enqueueReply("POST", kEventsPath, Reply::json(202, {{"accepted", false}}));
    EXPECT_FALSE(runCoro(versionService.submitPromptPresented(sender, QStringLiteral("2.3"),
                                                              QStringLiteral("2.4.0"))));
    // Both versions are normalised first, "v2.3" to 2.3.0. The refused attempt just before, for
    // the same pair, does not block this one.
    EXPECT_TRUE(runCoro(versionService.submitPromptPresented(sender, QStringLiteral("v2.3"),
                                                             QStringLiteral("2.4.0+9"))));
    EXPECT_EQ(endpoints.versions.updateEvents.back().sourceVersion, QStringLiteral("2.3.0"));
}

TEST_F(UpdateEventsTest, PendingUpgradeIsConfirmedOnceAtTheFirstStartOfTheTarget) {
    signIn();
    grantDiagnostics();
    // Opening the download is what writes the pending-upgrade record checked next.
    EXPECT_TRUE(runCoro(versions().openDownload(answer())));
    ASSERT_TRUE(preferences->contains(AppVersionNotifier::kPendingUpgrade));

    // The old release starts again: the record waits.
    {
        // A new container over the same preferences plays a restart. It still runs 2.3.0, not the
        // recorded target 2.4.0.
        toolkit::state::ProviderContainer sameRelease;
        configure(sameRelease);
        runCoro(sameRelease.notifier(appVersionProvider).confirmPendingUpgradeOnSuccessfulStart());
        EXPECT_TRUE(preferences->contains(AppVersionNotifier::kPendingUpgrade));
    }
    // The one event is the download; the start of the old release sent no confirmation.
    ASSERT_TRUE(waitUntil([&] { return endpoints.versions.updateEvents.size() == 1; }));
    EXPECT_EQ(endpoints.versions.updateEvents[0].event, QStringLiteral("download_opened"));

    // The running copy now matches the recorded target, 2.4.0 build 50, which makes the record
    // ready to confirm.
    runningVersion = QStringLiteral("2.4.0");
    runningBuild = QStringLiteral("50");
    AppVersionNotifier& upgraded = versions();
    // A refused confirmation keeps the record for the next start.
    service.enqueueReply("POST", kEventsPath, Reply::json(500, nlohmann::json::object()));
    runCoro(upgraded.confirmPendingUpgradeOnSuccessfulStart());
    EXPECT_TRUE(preferences->contains(AppVersionNotifier::kPendingUpgrade));
    // At most once per run.
    runCoro(upgraded.confirmPendingUpgradeOnSuccessfulStart());
    // One download and one refused confirmation make two; the second call in this run sent
    // nothing.
    EXPECT_EQ(updateEventRequests(), 2);

    // The limit of one attempt belongs to a run, so a new container may try again. This time the
    // event is accepted and the record goes.
    toolkit::state::ProviderContainer nextRun;
    configure(nextRun);
    runCoro(nextRun.notifier(appVersionProvider).confirmPendingUpgradeOnSuccessfulStart());
    EXPECT_FALSE(preferences->contains(AppVersionNotifier::kPendingUpgrade));
    EXPECT_EQ(endpoints.versions.updateEvents.back().event, QStringLiteral("upgrade_confirmed"));
    EXPECT_EQ(endpoints.versions.updateEvents.back().sourceVersion, QStringLiteral("2.3.0"));
}

TEST_F(UpdateEventsTest, RecordWhoseSourceIsNotOlderIsNeverConfirmed) {
    signIn();
    grantDiagnostics();
    // The target equals the running release, 2.3.0 build 41, so only the newer source, 2.5.0 build
    // 60, can stop the confirmation.
    preferences->setString(AppVersionNotifier::kPendingUpgrade,
                           QStringLiteral("{\"source_version\":\"2.5.0\",\"target_version\":"
                                          "\"2.3.0\",\"source_build_number\":60,"
                                          "\"target_build_number\":41,\"platform\":\"linux\","
                                          "\"channel\":\"direct\"}"));
    runCoro(versions().confirmPendingUpgradeOnSuccessfulStart());
    EXPECT_EQ(updateEventRequests(), 0);
    EXPECT_TRUE(preferences->contains(AppVersionNotifier::kPendingUpgrade));
}

} // namespace
