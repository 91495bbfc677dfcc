/*
 * Exercises the settings actions that take something away: withdrawing a processing consent and
 * clearing all data. Either may have to end a live session first, and the two sides of that meet
 * in shared cells: the action publishes a reason and raises a revision, a listener answers with a
 * future, and the action awaits it. The tests play the listener, so actAsWorkspace() has to run
 * before the action that asks for a stop. What was recorded at the stop is then compared with the
 * service, the stored data and the snack bar.
 */
#include "tests/app/screens/settings/SettingsFixture.h"
#include "toolkit/async/SharedFuture.h"

namespace {

const QString kConsentsPath = QStringLiteral("/processing-consents");
const QString kAudioRequirementPath =
    QStringLiteral("/processing-consents/realtime_audio/requirement");
// The wire names use underscores, while the object names of the widgets for the same purposes use
// hyphens, as in consent-withdraw-realtime-audio.
const QString kAudioWire = QStringLiteral("realtime_audio");
const QString kSummaryWire = QStringLiteral("ai_summary");

// Stands in for the workspace's listener: each withdrawal request is answered, within the
// write, with a stop the test completes; what the service had heard by then is kept.
class SettingsDataActionsTest : public SettingsFixture {
protected:
    void actAsWorkspace() {
        workspace = container->listen(realtimeWithdrawalRevisionProvider, [this](int) {
            // The reason is read while the revision is being written, so the requester must set
            // the reason first; in the other order an old one would be recorded here.
            reasons << container->read(realtimeShutdownReasonProvider);
            // The count is taken at the moment of the stop, because a count read at the end of a
            // test could not show which came first.
            consentPostsAtStop << service.count("POST", kConsentsPath);
            // A promise can be completed only once, so each request needs a new one, made before
            // its future is put in the cell.
            stop = toolkit::Promise<void>();
            container->set(realtimeShutdownCompletionProvider, stop.future());
            // failStop is looked at first, so it wins although finishStop is true by default. With
            // both false the promise stays open and the test completes it later.
            if (failStop) {
                stop.setError(std::make_exception_ptr(std::runtime_error("capture stuck")));
            } else if (finishStop) {
                stop.setValue();
            }
        });
    }
    void openConsents() { clickItem("settings-processing-consent"); }

    toolkit::state::Subscription workspace;
    toolkit::Promise<void> stop;
    bool finishStop = true;
    bool failStop = false;
    QStringList reasons;
    // Holds one entry for each stop request, in step with reasons.
    QList<int> consentPostsAtStop;
};

TEST_F(SettingsDataActionsTest, TheStopAwaitsTheFuturePublishedForThisVeryRequest) {
    // The stop is left open so that the test can see the caller still waiting before it completes
    // the promise by hand.
    finishStop = false;
    actAsWorkspace();
    auto first =
        toolkit::SharedFuture<void>::fromTask(SettingsScreenState::stopRealtimeForLocalAction(
            *container, QStringLiteral("local_data_cleared")));
    // The reason is already recorded when fromTask() returns, so the request goes out at once and
    // only the wait for the stop is left pending.
    EXPECT_EQ(reasons, QStringList{QStringLiteral("local_data_cleared")});
    EXPECT_FALSE(first.isFinished());
    stop.setValue();
    testsupport::runFuture(first);

    // The finished future of the last stop stays in its cell; the next request gets its own.
    auto second = toolkit::SharedFuture<void>::fromTask(
        SettingsScreenState::stopRealtimeForLocalAction(*container));
    // No reason was passed this time, so the default applies. Had the call picked up the first
    // request's completed future, it would be finished already, which the next check rules out.
    EXPECT_EQ(reasons.last(), QStringLiteral("consent_withdrawn"));
    EXPECT_FALSE(second.isFinished());
    stop.setError(std::make_exception_ptr(std::runtime_error("capture stuck")));
    EXPECT_THROW(testsupport::runFuture(second), std::runtime_error)
        << "its failure reaches the caller";
    // The revision rises once for each request, so two requests give 2 even though the second stop
    // failed.
    EXPECT_EQ(withdrawalRevision(), 2);
}

TEST_F(SettingsDataActionsTest, NeitherPurposeGrantedShowsNoWithdrawalAndDoneSaysNothing) {
    signIn();
    makeScreen();
    waitReady();
    openConsents();
    QDialog* dialog = waitDialog("consent-settings-dialog");
    EXPECT_EQ(text(dialog, "consent-not-granted-realtime-audio"), QStringLiteral("Not granted"));
    EXPECT_EQ(text(dialog, "consent-not-granted-ai-summary"), QStringLiteral("Not granted"));
    // findChild() finds hidden widgets too, so nullptr means that the button does not exist at all
    // without a consent to withdraw.
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("consent-withdraw-realtime-audio")),
              nullptr);
    EXPECT_EQ(text(dialog, "consent-subtitle-realtime-audio"),
              QStringLiteral("Speech Provider, Translation Provider\nus · 2026-01 · providers-1"));
    press(dialog, "consent-done");
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready(); }));
    // Events still in the queue get a chance to run, so that a message shown late would be caught
    // by the check below.
    QCoreApplication::processEvents();
    EXPECT_EQ(snack(), QString());
    EXPECT_TRUE(consents.decisions().isEmpty());
}

TEST_F(SettingsDataActionsTest, WithdrawingTheAiSummaryConsentLeavesTheSessionRunning) {
    signIn();
    // The consent is granted before the dialog opens, since the withdraw button is there only for
    // a purpose that has been granted.
    consents.grant(QStringLiteral("user-1"), kSummaryWire);
    // The listener is attached although no stop is expected: only then does an empty list of
    // reasons show that none was requested.
    actAsWorkspace();
    makeScreen();
    waitReady();
    openConsents();
    press(waitDialog("consent-settings-dialog"), "consent-withdraw-ai-summary");
    EXPECT_TRUE(waitSnack(QStringLiteral("Consent withdrawn. AI summaries are stopped and new "
                                         "summary requests will be blocked.")));
    EXPECT_TRUE(reasons.isEmpty()) << "no live session was stopped";
    ASSERT_EQ(consents.decisions().size(), 1);
    EXPECT_EQ(consents.decisions().first().decision, QStringLiteral("withdrawn"));
    EXPECT_FALSE(consents.acceptedConsentId(QStringLiteral("user-1"), kSummaryWire));
}

TEST_F(SettingsDataActionsTest, WithdrawingLiveAudioEndsTheSessionBeforeTheServiceHearsOfIt) {
    signIn();
    consents.grant(QStringLiteral("user-1"), kAudioWire);
    actAsWorkspace();
    makeScreen();
    waitReady();
    openConsents();
    press(waitDialog("consent-settings-dialog"), "consent-withdraw-realtime-audio");
    EXPECT_TRUE(waitSnack(QStringLiteral("Consent withdrawn. Related processing is stopped and "
                                         "new requests will be blocked.")));
    EXPECT_EQ(reasons, QStringList{QStringLiteral("consent_withdrawn")});
    // A single 0 means that one stop was asked for and that no consent post had reached the
    // service by then. A post sent ahead of the stop would make it 1.
    EXPECT_EQ(consentPostsAtStop, QList<int>{0});
    EXPECT_FALSE(consents.acceptedConsentId(QStringLiteral("user-1"), kAudioWire));
}

TEST_F(SettingsDataActionsTest, EveryConsentFailureShowsTheOneTextAndWithdrawsNothing) {
    signIn();
    consents.grant(QStringLiteral("user-1"), kAudioWire);
    actAsWorkspace();
    makeScreen();
    waitReady();
    const QString failure = QStringLiteral("Consent status could not be read or updated.");

    // The live session could not be stopped: the service is not told.
    failStop = true;
    openConsents();
    press(waitDialog("consent-settings-dialog"), "consent-withdraw-realtime-audio");
    EXPECT_TRUE(waitSnack(failure));
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready(); }));
    // The failed stop has to end the withdrawal before anything is posted, which is why the
    // consent is still accepted on the service's side.
    EXPECT_EQ(service.count("POST", kConsentsPath), 0);
    EXPECT_TRUE(consents.acceptedConsentId(QStringLiteral("user-1"), kAudioWire));

    // The requirements could not be read.
    failStop = false;
    SnackBar::current(&window)->deleteLater();
    QCoreApplication::processEvents();
    service.setReply("GET", kAudioRequirementPath,
                     fakeservice::Reply::error(503, QStringLiteral("UNAVAILABLE")));
    openConsents();
    EXPECT_TRUE(waitSnack(failure));
    // With the requirement read answered by a 503, the failure comes before the dialog is built.
    // Since hidden widgets are found as well, this also shows that the dialog of the first half no
    // longer exists.
    EXPECT_EQ(window.findChild<QDialog*>(QStringLiteral("consent-settings-dialog")), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready(); }));
}

TEST_F(SettingsDataActionsTest, ClearingAllDataRemovesEveryAccountsDataAndSignsOut) {
    signIn();
    addHistory(QStringLiteral("user-1"));
    // A second user who is not signed in gets history and presets too, so that clearing only the
    // current account's data would fail the test.
    addHistory(QStringLiteral("user-2"));
    preferences->setBool(SecureStorageService::kAutoEnterFloatingMode, true);
    preferences->setString(LocaleService::kAppLocaleKey, QStringLiteral("zh_CN"));
    auto presets = container->read(terminologyStoreProvider);
    const TerminologyPreset preset{QStringLiteral("p-1"),
                                   QStringLiteral("Medicine"),
                                   QStringLiteral("en"),
                                   QStringLiteral("zh"),
                                   {{QStringLiteral("aspirin"), QStringLiteral("阿司匹林")}}};
    for (const char* user : {"user-1", "user-2"}) {
        testsupport::runCoro(presets->save(QString::fromLatin1(user), {preset}));
    }
    // The selected preset lives in a cell of the container and has to be reset along with the
    // stored presets, or it would name a preset that is gone.
    container->set(selectedTerminologyPresetProvider, QStringLiteral("p-1"));
    actAsWorkspace();
    makeScreen();
    waitReady();

    clickItem("settings-clear-all-data");
    QDialog* confirm = waitDialog("settings-confirm-dialog");
    EXPECT_EQ(text(confirm, "settings-confirm-dialog-content"),
              QStringLiteral("This will clear all saved login information and settings, and the "
                             "caption history and terminology presets of every account on this "
                             "computer. You will need to log in again. Are you sure you want to "
                             "continue?"));
    press(confirm, "settings-confirm-ok");
    EXPECT_TRUE(waitSnack(QStringLiteral("All data has been cleared")));
    EXPECT_EQ(reasons, QStringList{QStringLiteral("local_data_cleared")});
    EXPECT_EQ(historyRows(), 0) << "other users' history goes too";
    EXPECT_EQ(status(), AuthStatus::unauthenticated);
    EXPECT_FALSE(storesSession());
    // The whole key list is compared, so a key written again during the sign-out would fail as
    // well as one left behind, and the message names it.
    EXPECT_EQ(preferences->keys(), QStringList{})
        << preferences->keys().join(QLatin1Char(',')).toStdString();
    // The load goes through the store object obtained before the clearing, so it must not answer
    // from anything it kept.
    EXPECT_TRUE(testsupport::runCoro(presets->load(QStringLiteral("user-2"))).isEmpty());
    EXPECT_EQ(container->read(selectedTerminologyPresetProvider), std::nullopt);
    EXPECT_TRUE(ready());
}

TEST_F(SettingsDataActionsTest, ASignOutWhileTheConfirmationIsOpenStopsAndClearsNothing) {
    signIn();
    addHistory(QStringLiteral("user-1"));
    actAsWorkspace();
    makeScreen();
    waitReady();
    clickItem("settings-clear-all-data");
    QDialog* confirm = waitDialog("settings-confirm-dialog");
    // Signing out and in again leaves someone signed in, as before, but the confirmation belongs
    // to the earlier session. Asking only whether a user is signed in would let the clearing go
    // ahead.
    ASSERT_TRUE(testsupport::runCoro(notifier().logout()));
    ASSERT_TRUE(testsupport::runCoro(notifier().login(kScreenEmail, kScreenPassword)));
    press(confirm, "settings-confirm-ok");
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(reasons.isEmpty());
    // The row survives both the sign-out and the late confirmation, so neither of them deletes
    // history.
    EXPECT_EQ(historyRows(), 1);
    EXPECT_EQ(status(), AuthStatus::authenticated);
    EXPECT_EQ(snack(), QString());
}

TEST_F(SettingsDataActionsTest, ASignOutDuringTheStopEndsTheSessionButClearsNothing) {
    signIn();
    addHistory(QStringLiteral("user-1"));
    // An open stop gives the test a gap between the request and its completion in which the
    // sign-out can happen.
    finishStop = false;
    actAsWorkspace();
    makeScreen();
    waitReady();
    clickItem("settings-clear-all-data");
    press(waitDialog("settings-confirm-dialog"), "settings-confirm-ok");
    // The sign-out must come after the stop was requested. Without this wait it could come
    // earlier, and then no stop would be asked for, as in the test above.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reasons.isEmpty(); }));
    EXPECT_TRUE(shown(screen, "settings-busy")) << "the items are hidden while it runs";
    EXPECT_FALSE(shown(screen, "settings-content"));
    ASSERT_TRUE(testsupport::runCoro(notifier().logout()));
    // The action resumes here, after the sign-out, so it has to look at the session again before
    // it deletes anything.
    stop.setValue();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(historyRows(), 1);
    EXPECT_EQ(snack(), QString());
}

TEST_F(SettingsDataActionsTest, AKeychainThatCannotBeClearedLeavesTheDataInPlace) {
    signIn();
    addHistory(QStringLiteral("user-2"));
    preferences->setBool(SecureStorageService::kAutoEnterFloatingMode, true);
    actAsWorkspace();
    makeScreen();
    waitReady();
    // Removals fail only from this point, after the sign-in and the setup are done, so the first
    // to meet the failure is the clearing.
    keychain->setFailing(toolkit::InMemorySecureStorage::Operation::remove, QString(), true);
    clickItem("settings-clear-all-data");
    press(waitDialog("settings-confirm-dialog"), "settings-confirm-ok");
    EXPECT_TRUE(waitSnack(QStringLiteral("Failed to clear data")));
    // The user's row and the floating-mode setting are both still there, so the keychain is
    // cleared before history and preferences, and its failure ends the action.
    EXPECT_EQ(historyRows(), 1);
    EXPECT_EQ(preferences->getBool(SecureStorageService::kAutoEnterFloatingMode), true);
    // The failure does not return the account to its signed-in state: the status becomes
    // localStorageBlocked.
    EXPECT_EQ(status(), AuthStatus::localStorageBlocked);
}

} // namespace
