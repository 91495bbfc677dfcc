/*
 * Tests the account deletion calls of the account service against the fake service, looking at
 * both the results and the requests sent. A deletion needs a proof from an earlier password or
 * mailed code check, and can be looked up and cancelled while it is active. A separate capability,
 * registered and stored on the device, gives access to the deletion notice and to recovery.
 * Several tests count requests to show that a call was decided locally and nothing went out.
 */
#include "tests/app/services/account/AccountFixture.h"

namespace {

using fakeservice::Reply;

class AccountDeletionTest : public AccountFixture {
protected:
    // The password check comes first, because its result is the proof that the creation call has
    // to send.
    AccountDeletionRequestResult scheduleImmediateDeletion() {
        const auto reauth =
            testsupport::runCoro(account->reauthenticateForAccountDeletion(kAccountPassword));
        return testsupport::runCoro(
            account->createAccountDeletionRequest(AccountDeletionMode::immediate, reauth));
    }
};

} // namespace

TEST_F(AccountDeletionTest, RequestedLookedUpAndCancelled) {
    EXPECT_FALSE(testsupport::runCoro(account->getActiveAccountDeletionRequest()));

    const auto created = scheduleImmediateDeletion();
    EXPECT_EQ(created.status, QStringLiteral("scheduled"));
    ASSERT_TRUE(created.recoverableUntil);
    const auto sent = service.requestsTo("POST", QStringLiteral("/account/deletion-requests"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sent[0].header("Idempotency-Key").isEmpty());
    // The proof differs from run to run, so it is copied from the sent body into the expected one.
    // The JSON library sorts object keys, so comparing the dumps does not depend on field order,
    // yet a missing or additional field still fails.
    EXPECT_EQ(
        sent[0].json().dump(),
        nlohmann::json::parse(
            R"({"mode":"immediate","reauth_method":"password","reauth_proof":")" +
            sent[0].json()["reauth_proof"].get<std::string>() +
            R"(","confirms_account_deactivation":true,"confirms_local_history_behavior":true})")
            .dump());

    const auto active = testsupport::runCoro(account->getActiveAccountDeletionRequest());
    ASSERT_TRUE(active);
    // The lookup must give the same recovery deadline as the creation did.
    EXPECT_EQ(active->recoverableUntil, created.recoverableUntil);

    const auto cancelled = testsupport::runCoro(account->cancelAccountDeletionRequest());
    EXPECT_EQ(cancelled.status, QStringLiteral("cancelled"));
    EXPECT_FALSE(testsupport::runCoro(account->getActiveAccountDeletionRequest()));
}

TEST_F(AccountDeletionTest, ReauthenticationWithAMailedCode) {
    const auto challenge = testsupport::runCoro(account->requestAccountDeletionEmailOtp());
    EXPECT_EQ(failureCode(account->reauthenticateForAccountDeletionWithEmailOtp(
                  challenge, QStringLiteral("00000000"))),
              QStringLiteral("REAUTH_FAILED"));
    const auto second = testsupport::runCoro(account->requestAccountDeletionEmailOtp());
    // The code is passed with spaces before it and a newline after it, as pasting might leave
    // them. The request must carry the bare code.
    const auto reauth = testsupport::runCoro(account->reauthenticateForAccountDeletionWithEmailOtp(
        second, QStringLiteral("  ") + endpoints.deletion.lastCode() + QStringLiteral("\n")));
    EXPECT_EQ(reauth.authMethod, QStringLiteral("email_otp"));
    EXPECT_EQ(service.requestsTo("POST", QStringLiteral("/account/reauth-challenges"))
                  .last()
                  .json()["otp_code"],
              endpoints.deletion.lastCode().toStdString());
}

TEST_F(AccountDeletionTest, SwitchedOffDeletionLatchesForTheRun) {
    struct Case {
        const char* name;
        Reply reply;
    };
    // A 410 reply means switched off whatever its code says, while the 403 case carries the code
    // FEATURE_DISABLED. Both must come out as the same error.
    for (const auto& c :
         {Case{"gone", Reply::error(410, QStringLiteral("ANYTHING"))},
          Case{"feature off", Reply::error(403, QStringLiteral("FEATURE_DISABLED"))}}) {
        // The service object remembers that deletion is off, so each case needs a new one. With a
        // shared object the second case would pass without its reply being looked at.
        auto fresh = std::make_shared<AccountService>(dependencies());
        service.setReply("DELETE", QStringLiteral("/account/deletion-requests/current"), c.reply);
        EXPECT_EQ(failureCode(fresh->cancelAccountDeletionRequest()),
                  QStringLiteral("ACCOUNT_DELETION_DISABLED"))
            << c.name;
        // Forgets the DELETE that switched deletion off. An empty request list after the next two
        // calls then proves that they failed without contacting the service.
        service.clearRequests();
        EXPECT_EQ(failureCode(fresh->requestAccountDeletionEmailOtp()),
                  QStringLiteral("ACCOUNT_DELETION_DISABLED"))
            << c.name;
        EXPECT_EQ(failureCode(fresh->getDeletionNoticeStatus()),
                  QStringLiteral("ACCOUNT_DELETION_DISABLED"))
            << c.name;
        EXPECT_TRUE(service.requests().isEmpty()) << c.name;
        // The lease is not a deletion call.
        EXPECT_NO_THROW(testsupport::runCoro(
            fresh->acquireRealtimeLease(false, QStringLiteral("d"), QStringLiteral("s"))));
    }
}

TEST_F(AccountDeletionTest, DeletionResultTimesAndModes) {
    // The number 5 is no valid time, and the field is dropped without failing the whole result.
    // The other time is midnight at +01:00, which is 23:00 UTC on the day before.
    nlohmann::json reply = {{"request_id", "r"},
                            {"status", "scheduled"},
                            {"mode", "period_end"},
                            {"scheduled_disable_at", 5},
                            {"recoverable_until", "2026-02-01T00:00:00+01:00"}};
    service.setReply("GET", QStringLiteral("/account/deletion-requests/current"),
                     Reply::json(200, reply));
    const auto result = testsupport::runCoro(account->getActiveAccountDeletionRequest());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->scheduledDisableAt);
    ASSERT_TRUE(result->recoverableUntil);
    EXPECT_EQ(Iso8601::format(*result->recoverableUntil),
              QStringLiteral("2026-01-31T23:00:00.000Z"));

    // An unknown mode is treated differently from a bad time: the whole reply is refused.
    reply["mode"] = "later";
    service.setReply("GET", QStringLiteral("/account/deletion-requests/current"),
                     Reply::json(200, reply));
    EXPECT_EQ(failureCode(account->getActiveAccountDeletionRequest()),
              QStringLiteral("FormatError: Unknown deletion mode"));
}

TEST_F(AccountDeletionTest, NoticeCapabilityStatusAndRecovery) {
    // Nothing stored: no request at all.
    EXPECT_FALSE(testsupport::runCoro(account->getDeletionNoticeStatus()));
    // Without a stored capability the recovery fails on the device, as the two counts of 0 below
    // show.
    EXPECT_EQ(failureCode(account->recoverAccountDeletion(kAccountEmail, kAccountPassword)),
              QStringLiteral("DELETION_NOTICE_NOT_FOUND"));
    EXPECT_EQ(service.count("POST", QStringLiteral("/account/deletion-notices/status")), 0);
    EXPECT_EQ(service.count("POST", QStringLiteral("/account/deletion-recoveries")), 0);

    const QString capability = testsupport::runCoro(account->registerDeletionNoticeCapability());
    EXPECT_GE(capability.size(), AccountService::kMinimumCapabilityLength);
    EXPECT_TRUE(endpoints.deletion.isRegistered(capability));
    // Registered, but no deletion: the service knows no notice (404).
    EXPECT_FALSE(testsupport::runCoro(account->getDeletionNoticeStatus()));

    scheduleImmediateDeletion();
    EXPECT_EQ(testsupport::runCoro(account->getDeletionNoticeStatus()),
              AccountDeletionNoticeState::pending);
    // The status request carries no Authorization header, so it does not depend on being signed
    // in.
    EXPECT_FALSE(service.requestsTo("POST", QStringLiteral("/account/deletion-notices/status"))
                     .last()
                     .hasHeader("Authorization"));

    EXPECT_EQ(failureCode(account->recoverAccountDeletion(kAccountEmail, QStringLiteral("nope"))),
              QStringLiteral("INVALID_CREDENTIALS"));
    // A wrong password must leave the capability stored, or the second attempt below could not
    // succeed.
    EXPECT_TRUE(testsupport::runCoro(storage->readDeletionNoticeCapability()));

    EXPECT_TRUE(testsupport::runCoro(account->recoverAccountDeletion(
        QStringLiteral("  ") + kAccountEmail + QStringLiteral("\t"), kAccountPassword)));
    // Spaces and tabs around the address are removed before sending, and the capability goes along
    // with the credentials.
    const auto body =
        service.requestsTo("POST", QStringLiteral("/account/deletion-recoveries")).last().json();
    EXPECT_EQ(body["email"], kAccountEmail.toStdString());
    EXPECT_EQ(body["password"], kAccountPassword.toStdString());
    EXPECT_EQ(body["capability"], capability.toStdString());
    // Once recovery succeeds, the capability is removed from the device and the deletion request
    // is gone from the service.
    EXPECT_FALSE(testsupport::runCoro(storage->readDeletionNoticeCapability()));
    EXPECT_FALSE(testsupport::runCoro(account->getActiveAccountDeletionRequest()));
}

TEST_F(AccountDeletionTest, RecoveryWithAMailedCodeAndAnUnregisteredNotice) {
    testsupport::runCoro(account->registerDeletionNoticeCapability());
    scheduleImmediateDeletion();
    const auto challenge =
        testsupport::runCoro(account->requestRecoveryEmailOtp(QStringLiteral(" ") + kAccountEmail));
    // The mailed code replaces the password here. The spaces put before the address and the code
    // must not make the recovery fail.
    EXPECT_TRUE(testsupport::runCoro(account->recoverAccountDeletionWithEmailOtp(
        challenge, QStringLiteral(" ") + endpoints.deletion.lastCode(), kAccountEmail)));
    EXPECT_EQ(testsupport::runCoro(account->getDeletionNoticeStatus()), std::nullopt);

    // A successful status is not enough: "registered" holds the text "yes" here and not the
    // boolean true, so the registration counts as failed.
    service.setReply("POST", QStringLiteral("/account/deletion-notices"),
                     Reply::json(200, {{"registered", "yes"}}));
    EXPECT_EQ(failureCode(account->registerDeletionNoticeCapability()),
              QStringLiteral("DELETION_NOTICE_NOT_REGISTERED"));
}
