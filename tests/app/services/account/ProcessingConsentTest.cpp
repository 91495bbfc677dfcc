/*
 * Drives the consent flow the way a user would: a test starts the request from a screen inside a
 * shown window, waits for the dialog, clicks in it and checks the answer. Three things are
 * compared with that answer: what reached the fake consent endpoint, what message the snack bar
 * shows, and what onFailure was told. The flow fetches the requirement, asks if there is no
 * accepted consent, and then records the choice, and the tests break it at each of these stages.
 * It runs on the event loop, so a started answer makes progress while a test waits.
 */
#include "app/gen_l10n/LocalizationScope.h"
#include "app/widgets/ProcessingConsentDialog.h"
#include "app/widgets/ProcessingConsentDialogPrompt.h"
#include "app/widgets/SnackBar.h"
#include "tests/app/services/account/AccountFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using fakeservice::Reply;

const QString kRecordPath = QStringLiteral("/processing-consents");

class ProcessingConsentTest : public AccountFixture {
protected:
    // The window has to be shown, because a dialog inside it would otherwise not count as visible.
    // The screen is a child of the window, and deleting it in a test also detaches it, so the
    // window does not delete it again.
    ProcessingConsentTest() {
        window.resize(800, 600);
        window.show();
        screen = new QWidget(&window);
    }

    // Returns while the flow is still pending, which lets the test work the dialog and look at
    // isFinished() before it collects the answer.
    toolkit::SharedFuture<bool> start(ProcessingPurpose purpose,
                                      ProcessingConsentOptions options = {}) {
        return toolkit::SharedFuture<bool>::fromTask(
            requestProcessingConsent(screen, container, purpose, std::move(options)));
    }
    // Searches from the window, since the dialog appears only after the requirement has been
    // fetched. If the wait runs out, the result can be null, so callers assert on it before use.
    ProcessingConsentDialog* awaitDialog() {
        ProcessingConsentDialog* dialog = nullptr;
        testsupport::waitUntil([&] {
            dialog = window.findChild<ProcessingConsentDialog*>();
            return dialog != nullptr && dialog->isVisible();
        });
        return dialog;
    }
    // Looks the bar up through the window, so it still works once the screen has been deleted. No
    // bar and a bar without text both give an empty string.
    QString snackText() {
        const SnackBar* bar = SnackBar::current(&window);
        return bar ? bar->text() : QString();
    }
    // Counts requests sent to the path, including those the service refused. The decisions held by
    // the consent endpoint are a separate measure.
    int recorded() const { return service.count("POST", kRecordPath); }

    QWidget window;
    // Becomes null when a test deletes the screen, so no dangling pointer remains.
    QPointer<QWidget> screen;
};

} // namespace

TEST_F(ProcessingConsentTest, AnAcceptedConsentAnswersAtOnce) {
    endpoints.consent.grant(QStringLiteral("user-1"), QStringLiteral("realtime_audio"));
    EXPECT_TRUE(testsupport::runFuture(start(ProcessingPurpose::realtimeAudio)));
    EXPECT_EQ(window.findChild<ProcessingConsentDialog*>(), nullptr);
    EXPECT_EQ(recorded(), 0);
}

TEST_F(ProcessingConsentTest, AllowingLiveAudioNeedsBothBoxesAndRecordsTheGrant) {
    auto answer = start(ProcessingPurpose::realtimeAudio);
    ProcessingConsentDialog* dialog = awaitDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->recordingRightsBox(), nullptr);

    // Escape and the close button are not choices.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());

    EXPECT_FALSE(dialog->allowButton()->isEnabled());
    // A click on a disabled button has no effect. The check further down that the answer is
    // unfinished covers this click as well as the Escape key and the close.
    QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);
    dialog->agreementBox()->click();
    EXPECT_FALSE(dialog->allowButton()->isEnabled());
    dialog->recordingRightsBox()->click();
    EXPECT_TRUE(dialog->allowButton()->isEnabled());
    // Unticking a box disables the button again, so the state follows both boxes at all times and
    // is not latched once they have been ticked.
    dialog->agreementBox()->click();
    EXPECT_FALSE(dialog->allowButton()->isEnabled());
    dialog->agreementBox()->click();
    EXPECT_FALSE(answer.isFinished());

    // Reading the policy is not a choice either: the dialog stays open. The wait is needed because
    // the link may reach the fake opener only after the event loop has run.
    dialog->policyButton()->click();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !opener->launched().isEmpty(); }));

    QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);
    EXPECT_TRUE(testsupport::runFuture(answer));
    EXPECT_EQ(endpoints.consent.decisions().last().decision, QStringLiteral("granted"));
    // The next start finds the grant and asks nothing.
    EXPECT_TRUE(testsupport::runFuture(start(ProcessingPurpose::realtimeAudio)));
    EXPECT_EQ(recorded(), 1);
}

TEST_F(ProcessingConsentTest, SummaryDialogShowsTheRequirementAndNeedsOnlyTheAgreement) {
    // Must be set before start(), which fetches the requirement.
    endpoints.consent.requirements[QStringLiteral("ai_summary")].providers = {
        QStringLiteral("<b>First</b>"), QStringLiteral("Second")};
    auto answer = start(ProcessingPurpose::aiSummary);
    ProcessingConsentDialog* dialog = awaitDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->recordingRightsBox(), nullptr);
    QStringList lines;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        // Provider names come from the service, so labels must not interpret markup. With plain
        // text, "<b>First</b>" appears literally in the line checked below.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        lines.append(label->text());
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("Providers: <b>First</b>, Second")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Processing region: us")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Provider version: providers-1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("AI summary processing")));

    dialog->agreementBox()->click();
    EXPECT_TRUE(dialog->allowButton()->isEnabled());
    QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);
    EXPECT_TRUE(testsupport::runFuture(answer));
}

TEST_F(ProcessingConsentTest, DeclineIsRecordedAndAnswersNo) {
    auto answer = start(ProcessingPurpose::aiSummary);
    ProcessingConsentDialog* dialog = awaitDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->declineButton(), Qt::LeftButton);
    // Declining is a completed choice: the answer is no, the decision is still sent to the
    // service, and no error message appears.
    EXPECT_FALSE(testsupport::runFuture(answer));
    ASSERT_EQ(endpoints.consent.decisions().size(), 1);
    EXPECT_EQ(endpoints.consent.decisions()[0].decision, QStringLiteral("declined"));
    EXPECT_TRUE(snackText().isEmpty());
}

TEST_F(ProcessingConsentTest, OnlyARecordedGrantCounts) {
    // The user allows, but the service says it recorded "declined". The answer has to follow the
    // record and not the click, and since the call itself succeeded, no message is shown.
    service.setReply("POST", kRecordPath,
                     Reply::json(200, {{"consent_id", "c-1"}, {"decision", "declined"}}));
    auto answer = start(ProcessingPurpose::aiSummary);
    ProcessingConsentDialog* dialog = awaitDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->agreementBox()->click();
    QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);
    EXPECT_FALSE(testsupport::runFuture(answer));
    EXPECT_TRUE(snackText().isEmpty());
}

TEST_F(ProcessingConsentTest, FailuresReportFirstThenShowTheirMessage) {
    struct Case {
        const char* name;
        QByteArray method;
        QString path;
        Reply reply;
        // Tells whether the failing call comes after the user's choice. If the requirement cannot
        // be fetched, no dialog appears and there is nothing to click.
        bool reachesDialog;
        QString message;
    };
    const QString requirementPath =
        QStringLiteral("/processing-consents/realtime_audio/requirement");
    const std::vector<Case> cases = {
        {"requirement refused", "GET", requirementPath,
         Reply::error(503, QStringLiteral("UNAVAILABLE")), false,
         QStringLiteral("Current processing requirements could not be verified. No data was "
                        "sent.")},
        {"requirement past its bound", "GET", requirementPath, Reply::hanging(), false,
         QStringLiteral("Current processing requirements could not be verified. No data was "
                        "sent.")},
        {"record refused", "POST", kRecordPath, Reply::error(500, QStringLiteral("BROKEN")), true,
         QStringLiteral("Your choice could not be recorded. No data was sent.")},
    };
    for (const auto& c : cases) {
        service.setReply(c.method, c.path, c.reply);
        std::vector<QString> order;
        ProcessingConsentOptions options;
        // Shorter than the one-second request timeout of the fixture, so this is the bound that
        // ends the hanging case.
        options.verificationTimeout = 200ms;
        options.onFailure = [&](std::exception_ptr error) {
            // Notes whether a message was already on screen when the callback ran. The comparison
            // below then checks both the order and that the callback ran exactly once.
            order.push_back(snackText().isEmpty() ? QStringLiteral("failure")
                                                  : QStringLiteral("failure after message"));
            EXPECT_TRUE(error != nullptr);
        };
        auto answer = start(ProcessingPurpose::realtimeAudio, options);
        if (c.reachesDialog) {
            ProcessingConsentDialog* dialog = awaitDialog();
            ASSERT_NE(dialog, nullptr) << c.name;
            dialog->agreementBox()->click();
            dialog->recordingRightsBox()->click();
            QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);
        }
        EXPECT_FALSE(testsupport::runFuture(answer)) << c.name;
        EXPECT_EQ(order, std::vector<QString>{QStringLiteral("failure")}) << c.name;
        EXPECT_EQ(snackText(), c.message) << c.name;
        EXPECT_EQ(window.findChild<ProcessingConsentDialog*>(), nullptr) << c.name;
        // Hands the path back to the real endpoint. The last case depends on this, because it
        // needs a working requirement to reach the dialog.
        service.setReply(c.method, c.path, std::nullopt);
        // A bar left over from this case would make the next callback note "failure after
        // message". Deleting null is harmless if there is none.
        delete SnackBar::current(&window);
    }
    // The one record request was refused by the replaced reply, so the consent endpoint itself
    // never saw a decision.
    EXPECT_TRUE(endpoints.consent.decisions().isEmpty());
}

TEST_F(ProcessingConsentTest, ChineseCopyFollowsTheChosenLanguage) {
    // The fixture's `locale` stays English, so the Chinese text below can only come from this
    // scope around the window.
    new LocalizationScope(&window, QLocale(QLocale::Chinese, QLocale::China));
    service.setReply("GET", QStringLiteral("/processing-consents/ai_summary/requirement"),
                     Reply::error(500, QStringLiteral("X")));
    EXPECT_FALSE(testsupport::runFuture(start(ProcessingPurpose::aiSummary)));
    EXPECT_EQ(snackText(), QStringLiteral("无法验证当前隐私处理要求，未发送数据。"));
}

TEST_F(ProcessingConsentTest, AScreenClosedDuringTheFetchGetsNoDialog) {
    const QString path = QStringLiteral("/processing-consents/ai_summary/requirement");
    // A complete and valid requirement, so the closed screen is the only reason for the dialog to
    // stay away. The delay leaves time to delete the screen between the arrival of the request and
    // its reply.
    Reply late = Reply::json(200, {{"purpose", "ai_summary"},
                                   {"policy_version", "2026-01"},
                                   {"policy_url", "https://orvanta.app/privacy/"},
                                   {"provider_set_version", "providers-1"},
                                   {"region", "us"},
                                   {"providers", {"A"}}});
    late.delay = 150ms;
    service.enqueueReply("GET", path, late);
    int failures = 0;
    ProcessingConsentOptions options;
    options.onFailure = [&](std::exception_ptr) { ++failures; };
    auto answer = start(ProcessingPurpose::aiSummary, options);
    // Makes sure the fetch is under way. Deleting the screen sooner would test a flow that had not
    // yet sent its request.
    ASSERT_TRUE(testsupport::waitUntil([&] { return service.count("GET", path) == 1; }));
    delete screen;
    EXPECT_FALSE(testsupport::runFuture(answer));
    // Leaving before a question was asked is not reported as a failure. The next test covers a
    // dialog that had already been shown, where it is.
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(snackText().isEmpty());
    EXPECT_EQ(window.findChild<ProcessingConsentDialog*>(), nullptr);
    EXPECT_EQ(recorded(), 0);
}

TEST_F(ProcessingConsentTest, ADialogTornDownWithoutAChoiceFailsAndRecordsNothing) {
    struct Case {
        const char* name;
        bool screenGoesToo; // the dialog goes with the screen (a sign-out, the window closing)
        QString message;
    };
    const std::vector<Case> cases = {
        {"dialog alone", false,
         QStringLiteral("Your choice could not be recorded. No data was sent.")},
        {"dialog and screen", true, QString()},
    };
    // The case that deletes the screen must stay last, because the screen is not created again.
    for (const auto& c : cases) {
        std::vector<std::exception_ptr> failures;
        ProcessingConsentOptions options;
        options.onFailure = [&](std::exception_ptr error) { failures.push_back(error); };
        auto answer = start(ProcessingPurpose::realtimeAudio, options);
        ProcessingConsentDialog* dialog = awaitDialog();
        ASSERT_NE(dialog, nullptr) << c.name;
        // Ticked boxes are no choice either.
        dialog->agreementBox()->click();
        dialog->recordingRightsBox()->click();
        if (c.screenGoesToo) {
            delete screen;
        }
        delete dialog;
        EXPECT_FALSE(testsupport::runFuture(answer)) << c.name;
        // Checked before the element is read, and it also rules out a second report for the same
        // teardown.
        ASSERT_EQ(failures.size(), 1u) << c.name;
        EXPECT_TRUE(failures[0] != nullptr) << c.name;
        // With the screen gone there is no place for a message, so the second case expects an
        // empty text although onFailure was still called.
        EXPECT_EQ(snackText(), c.message) << c.name;
        delete SnackBar::current(&window);
    }
    EXPECT_EQ(recorded(), 0);
    EXPECT_TRUE(endpoints.consent.decisions().isEmpty());
}
