/*
 * Checks how the account client turns replies of the fake service into results or errors, and what
 * it sends when it records a consent. Most tests replace the reply of one path, make a call
 * through the signed-in account service and compare the text from failureCode(). The consent tests
 * instead let the fake endpoints answer and then inspect the recorded requests and the state the
 * endpoints hold. Replies set on a path stay until they are replaced, so tests that loop over
 * cases overwrite the previous reply before each call.
 */
#include "tests/app/services/account/AccountFixture.h"

#include <QRegularExpression>

namespace {

using fakeservice::Reply;

const QString kRequirementPath = QStringLiteral("/processing-consents/realtime_audio/requirement");

// Sets the body bytes as given, which allows replies that are empty, not JSON, or JSON of the
// wrong shape.
Reply rawReply(int status, const QByteArray& body) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

class AccountReplyTest : public AccountFixture {};

} // namespace

TEST_F(AccountReplyTest, ErrorRepliesMapToCodes) {
    struct Case {
        const char* name;
        Reply reply;
        QString expected;
    };
    // A textual "error" field becomes the code. Without one the status stands in, so a 500 with an
    // empty object gives HTTP_500, and a 503 whose error is the number 7 gives HTTP_503. A body
    // that does not parse wins over the status: the 502 page gives a FormatError and not HTTP_502.
    // A 200 still has to carry a JSON object.
    const std::vector<Case> cases = {
        {"service code", Reply::error(400, QStringLiteral("POLICY_GONE")),
         QStringLiteral("POLICY_GONE")},
        {"no code", Reply::json(500, nlohmann::json::object()), QStringLiteral("HTTP_500")},
        {"code that is not text", Reply::json(503, {{"error", 7}}), QStringLiteral("HTTP_503")},
        {"error body that is a list", Reply::json(404, nlohmann::json::array()),
         QStringLiteral("HTTP_404")},
        {"html outage page", rawReply(502, "<html>Bad gateway</html>"),
         QStringLiteral("FormatError: The reply is not JSON")},
        {"empty success", rawReply(200, ""), QStringLiteral("FormatError: The reply is not JSON")},
        {"success that is not an object", rawReply(200, "[1]"),
         QStringLiteral("FormatError: The reply is not a JSON object")},
        {"feature switched off", Reply::error(403, QStringLiteral("FEATURE_DISABLED")),
         QStringLiteral("FEATURE_DISABLED")},
    };
    for (const auto& c : cases) {
        service.setReply("GET", kRequirementPath, c.reply);
        EXPECT_EQ(
            failureCode(account->getProcessingConsentRequirement(ProcessingPurpose::realtimeAudio)),
            c.expected)
            << c.name;
    }
    // None of these concerned deletion.
    EXPECT_FALSE(account->deletionDisabled());

    // The flag follows the code in the reply and not the kind of call: a lease request is enough
    // to set it. The earlier 403 with FEATURE_DISABLED left it unset, so the status alone does not
    // count.
    service.setReply("POST", QStringLiteral("/realtime/lease/acquire"),
                     Reply::error(403, QStringLiteral("ACCOUNT_DELETION_DISABLED")));
    EXPECT_EQ(
        failureCode(account->acquireRealtimeLease(false, QStringLiteral("d"), QStringLiteral("s"))),
        QStringLiteral("ACCOUNT_DELETION_DISABLED"));
    EXPECT_TRUE(account->deletionDisabled());
}

TEST_F(AccountReplyTest, MalformedRepliesFailWithTheirFormatError) {
    struct Case {
        const char* name;
        QByteArray method;
        QString path;
        nlohmann::json body;
        // Stored as a callable and not as a started task, because the reply must be set in the
        // loop before the request goes out.
        std::function<QCoro::Task<void>()> call;
        QString expected;
    };
    // Drops the result so that calls with different return types fit one signature. The coroutine
    // reads `this` from the closure, which the std::function in `cases` keeps alive until the call
    // has finished.
    auto lease = [this]() -> QCoro::Task<void> {
        co_await account->acquireRealtimeLease(false, QStringLiteral("d"), QStringLiteral("s"));
    };
    auto requirement = [this]() -> QCoro::Task<void> {
        co_await account->getProcessingConsentRequirement(ProcessingPurpose::aiSummary);
    };
    const nlohmann::json goodRequirement = {{"purpose", "ai_summary"},
                                            {"policy_version", "1"},
                                            {"policy_url", "https://orvanta.app/privacy/"},
                                            {"provider_set_version", "p"},
                                            {"region", "us"},
                                            {"providers", {"A"}}};
    // Takes the object by value, so goodRequirement stays intact and each case differs from a
    // valid reply in one field.
    auto withKey = [](nlohmann::json json, const char* key, nlohmann::json value) {
        json[key] = std::move(value);
        return json;
    };
    const QString aiPath = QStringLiteral("/processing-consents/ai_summary/requirement");
    // Each expected text names the field or value that was refused. The token 3.0 equals 3 in
    // value, but JSON parsing stores it as a floating-point number, and the reader accepts
    // integers only.
    const std::vector<Case> cases = {
        {"lease time that is not a time",
         "POST",
         QStringLiteral("/realtime/lease/acquire"),
         {{"session_id", "s"}, {"fencing_token", 3}, {"expires_at", "soon"}},
         lease,
         QStringLiteral("FormatError: \"expires_at\" must be an ISO-8601 time")},
        {"fencing token that is not an integer",
         "POST",
         QStringLiteral("/realtime/lease/acquire"),
         {{"session_id", "s"}, {"fencing_token", 3.0}, {"expires_at", "2026-12-15T10:20:30Z"}},
         lease,
         QStringLiteral("FormatError: \"fencing_token\" must be an integer")},
        {"unknown purpose", "GET", aiPath, withKey(goodRequirement, "purpose", "ads"), requirement,
         QStringLiteral("FormatError: Unknown consent purpose")},
        {"provider that is not text", "GET", aiPath,
         withKey(goodRequirement, "providers", {"A", 2}), requirement,
         QStringLiteral("FormatError: \"providers\" must be a list of strings")},
    };
    for (const auto& c : cases) {
        service.setReply(c.method, c.path, Reply::json(200, c.body));
        EXPECT_EQ(failureCode(c.call()), c.expected) << c.name;
    }
    // A reply nested deeper than any reader takes is refused before it is built: copying it
    // would recurse once per level.
    Reply deep;
    deep.status = 200;
    deep.body = QByteArray(R"({"session_id": "s", "fencing_token": 3, )"
                           R"("expires_at": "2026-12-15T10:20:30Z", "extra": )");
    for (int level = 0; level < 100000; ++level) {
        deep.body += R"({"a": )";
    }
    deep.body += QByteArray(100000, '}') + "}";
    service.setReply("POST", QStringLiteral("/realtime/lease/acquire"), deep);
    EXPECT_EQ(failureCode(lease()), QStringLiteral("FormatError: The reply is not JSON"));
    // A microsecond time with an offset is a time.
    service.setReply("POST", QStringLiteral("/realtime/lease/acquire"),
                     Reply::json(200, {{"session_id", "s"},
                                       {"fencing_token", 9007199254740993LL},
                                       {"expires_at", "2026-12-15T10:20:30.123456+08:00"}}));
    const auto handle = testsupport::runCoro(
        account->acquireRealtimeLease(false, QStringLiteral("d"), QStringLiteral("s")));
    // This is 2^53 + 1, the first whole number a double cannot hold. Had the token passed through
    // a double, it would come back as 9007199254740992.
    EXPECT_EQ(handle.fencingToken, 9007199254740993LL);
}

TEST_F(AccountReplyTest, ConsentRecordSendsItsBodyInOrderWithAFreshKeyOnEverySend) {
    // The service reads the locale through a closure at call time, so this late change shows up as
    // "zh-CN" in the body compared below.
    locale = QLocale(QLocale::Chinese, QLocale::China);
    const auto requirement = testsupport::runCoro(
        account->getProcessingConsentRequirement(ProcessingPurpose::realtimeAudio));
    // The first send meets an expired token: the repeat after the refresh needs a new key.
    service.enqueueReply("POST", QStringLiteral("/processing-consents"),
                         Reply::error(401, QStringLiteral("UNAUTHORIZED")));
    // The queued 401 serves one request. The client then refreshes its token and sends again, and
    // that second request reaches the real endpoint, which records the grant.
    const auto record = testsupport::runCoro(
        account->recordProcessingConsent(ProcessingConsentDecision::granted, requirement));
    EXPECT_EQ(record.decision, ProcessingConsentDecision::granted);

    const auto sent = service.requestsTo("POST", QStringLiteral("/processing-consents"));
    // Stops the test here if the repeat is missing, since both entries are indexed below.
    ASSERT_EQ(sent.size(), 2);
    // The fixed 4 opening the third group is the UUID version, and the 8, 9, a or b opening the
    // fourth is the variant. Capital letters would not match.
    const QRegularExpression uuidV4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    for (const auto& request : sent) {
        EXPECT_TRUE(
            uuidV4.match(QString::fromLatin1(request.header("Idempotency-Key"))).hasMatch());
        // Collects these three headers in the order they were sent and skips whatever else the
        // HTTP stack adds. Names are lowercased first because header names are case-insensitive.
        QList<QByteArray> names;
        for (const auto& [name, value] : request.headers) {
            const QByteArray lower = name.toLower();
            if (lower == "content-type" || lower == "authorization" || lower == "idempotency-key") {
                names.append(lower);
            }
        }
        EXPECT_EQ(names, (QList<QByteArray>{"content-type", "authorization", "idempotency-key"}));
    }
    EXPECT_NE(sent[0].header("Idempotency-Key"), sent[1].header("Idempotency-Key"));
    // Different bearer tokens show that the repeat went out after a refresh and was not a plain
    // resend.
    EXPECT_NE(sent[0].bearerToken(), sent[1].bearerToken());
    // Compared as bytes because the order of the keys is part of the check, which a comparison of
    // parsed objects would not see. A grant withdraws nothing, yet the last key is still sent,
    // with null.
    EXPECT_EQ(sent[1].body, QByteArray(R"({"purpose":"realtime_audio","policy_version":"2026-01",)"
                                       R"("provider_set_version":"providers-1","region":"us",)"
                                       R"("locale":"zh-CN","decision":"granted",)"
                                       R"("withdraws_consent_id":null})"));
    EXPECT_TRUE(endpoints.consent.acceptedConsentId(QStringLiteral("user-1"),
                                                    QStringLiteral("realtime_audio")));
}

TEST_F(AccountReplyTest, WithdrawalNeedsAnAcceptedConsent) {
    auto requirement = testsupport::runCoro(
        account->getProcessingConsentRequirement(ProcessingPurpose::aiSummary));
    // The requirement carries no accepted consent id, so the client refuses by itself. The count
    // of zero below shows that no request left.
    EXPECT_EQ(failureCode(account->recordProcessingConsent(ProcessingConsentDecision::withdrawn,
                                                           requirement)),
              QStringLiteral("CONSENT_NOT_GRANTED"));
    EXPECT_EQ(service.count("POST", QStringLiteral("/processing-consents")), 0);

    endpoints.consent.grant(QStringLiteral("user-1"), QStringLiteral("ai_summary"));
    // The requirement is a snapshot taken before the grant, so it has to be fetched again to carry
    // the accepted consent id that a withdrawal names.
    requirement = testsupport::runCoro(
        account->getProcessingConsentRequirement(ProcessingPurpose::aiSummary));
    // An assertion and not an expectation, because the id is dereferenced further down.
    ASSERT_TRUE(requirement.acceptedConsentId);
    const auto record = testsupport::runCoro(
        account->recordProcessingConsent(ProcessingConsentDecision::withdrawn, requirement));
    EXPECT_EQ(record.decision, ProcessingConsentDecision::withdrawn);
    EXPECT_EQ(service.requestsTo("POST", QStringLiteral("/processing-consents"))
                  .last()
                  .json()["withdraws_consent_id"],
              requirement.acceptedConsentId->toStdString());
    EXPECT_FALSE(endpoints.consent.acceptedConsentId(QStringLiteral("user-1"),
                                                     QStringLiteral("ai_summary")));
}

TEST_F(AccountReplyTest, ACallToAStalledServiceEndsWithATimeout) {
    // The service accepts the request and never answers, so what ends the call is the one-second
    // requestTimeout from the fixture. The test checks the exception type directly, since
    // failureCode() would reduce it to text.
    service.setReply("GET", kRequirementPath, Reply::hanging());
    EXPECT_THROW(testsupport::runCoro(
                     account->getProcessingConsentRequirement(ProcessingPurpose::realtimeAudio)),
                 toolkit::TimeoutError);
}

TEST_F(AccountReplyTest, ProfileDefaultsAndRefusal) {
    // Leaves out has_password, is_apple_linked, nickname and verification_method to show their
    // defaults: false for the two flags and no value for the two texts.
    nlohmann::json profile = {{"email", "ada@example.test"},
                              {"is_google_linked", true},
                              {"created_at", "2026-01-02T03:04:05Z"},
                              {"updated_at", "2026-01-02T03:04:05.5Z"}};
    service.setReply("GET", QStringLiteral("/account/profile"), Reply::json(200, profile));
    const UserProfile read = testsupport::runCoro(account->getUserProfile());
    EXPECT_FALSE(read.hasPassword);
    EXPECT_FALSE(read.isAppleLinked);
    EXPECT_TRUE(read.isGoogleLinked);
    EXPECT_FALSE(read.nickname);
    // Defaults are written out and not omitted, and times always carry three decimals: "03:04:05Z"
    // becomes "03:04:05.000Z" and "03:04:05.5Z" becomes "03:04:05.500Z". Comparing the dumped
    // string also fixes the order of the keys.
    EXPECT_EQ(
        read.toJson().dump(),
        R"({"email":"ada@example.test","nickname":null,"has_password":false,)"
        R"("is_google_linked":true,"is_apple_linked":false,"verification_method":null,)"
        R"("created_at":"2026-01-02T03:04:05.000Z","updated_at":"2026-01-02T03:04:05.500Z"})");

    // Unlike the two flags left out above, this one has no default, so its absence is an error.
    profile.erase("is_google_linked");
    service.setReply("GET", QStringLiteral("/account/profile"), Reply::json(200, profile));
    EXPECT_EQ(failureCode(account->getUserProfile()),
              QStringLiteral("FormatError: \"is_google_linked\" must be a boolean"));

    // The profile call does not surface the service code. It fails with a plain message holding
    // the status, which is why failureCode() reports it as "other" and FORBIDDEN appears nowhere.
    service.setReply("GET", QStringLiteral("/account/profile"),
                     Reply::error(403, QStringLiteral("FORBIDDEN")));
    EXPECT_EQ(failureCode(account->getUserProfile()),
              QStringLiteral("other: Failed to load user profile. Status code: 403"));
}
