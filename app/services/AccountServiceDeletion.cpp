// The deletion-notice, recovery and account-deletion calls of AccountService.
#include "app/services/AccountService.h"

#include "app/models/account/JsonRead.h"
#include "app/services/AccountApiException.h"
#include "app/services/SecureStorageService.h"
#include "toolkit/core/Errors.h"

namespace {

using Auth = AccountHttp::Auth;

// nlohmann::json expects UTF-8 strings and does not know QString; a null QString becomes an empty
// string here, not a JSON null.
std::string deletionWire(const QString& value) {
    return value.toStdString();
}

// The stored capability when it is long enough to be one.
QCoro::Task<std::optional<QString>>
storedCapability(std::shared_ptr<SecureStorageService> storage) {
    // The length counts UTF-16 units: 42 gives nothing, 43 passes. A value that is too short is
    // only ignored here, not erased.
    const std::optional<QString> capability = co_await storage->readDeletionNoticeCapability();
    if (!capability || capability->size() < AccountService::kMinimumCapabilityLength) {
        co_return std::nullopt;
    }
    co_return capability;
}

// Fails before any request goes out when no usable capability is stored; the three recovery calls
// depend on that, since each puts the capability in its body.
QCoro::Task<QString> requireStoredCapability(std::shared_ptr<SecureStorageService> storage) {
    const auto capability = co_await storedCapability(std::move(storage));
    if (!capability) {
        throw AccountApiException(QStringLiteral("DELETION_NOTICE_NOT_FOUND"));
    }
    co_return *capability;
}

// Answers whether the reply says "recovered": true; then the capability has done its job.
QCoro::Task<bool> finishRecovery(std::shared_ptr<AccountHttp> http, HttpResponse response) {
    // Parsed before anything else, so a reply that makes this throw leaves the stored capability
    // in place.
    const auto reply = http->deletionResponseJson(response);
    const auto recovered = reply.find("recovered");
    // The type is checked before get<bool>, which throws on anything but a boolean. A reply with
    // "recovered": 1 or "recovered": "true" therefore counts as not recovered.
    if (recovered == reply.end() || !recovered->is_boolean() || !recovered->get<bool>()) {
        co_return false;
    }
    // Cleared only after a confirmed recovery, because another attempt after false has to send the
    // same capability again.
    co_await http->deps().storage->clearDeletionNoticeCapability();
    co_return true;
}

} // namespace

// Stores the capability first and registers it second, so the service never confirms one this
// device does not hold. The caller receives it only after the confirmation; a failed registration
// removes nothing from storage here.
QCoro::Task<QString> AccountService::registerDeletionNoticeCapability() {
    // The local copy keeps the AccountHttp alive while the coroutine is suspended, even if this
    // service is destroyed meanwhile. The calls below do the same and use only the copy after it,
    // not the member.
    auto http = m_http;
    // Runs inside the coroutine, so its exception reaches the caller through the awaited task
    // rather than from the bare call.
    http->requireDeletionEnabled();
    const QString capability = co_await http->deps().storage->getOrCreateDeletionNoticeCapability();
    nlohmann::ordered_json body;
    body["capability"] = deletionWire(capability);
    const HttpResponse response = co_await http->send(
        "POST", QStringLiteral("/account/deletion-notices"), body, Auth::bearer);
    const auto reply = http->deletionResponseJson(response);
    const auto registered = reply.find("registered");
    // Comparing the JSON value itself needs no type check: a string or a number is simply unequal
    // to true and fails like a missing key.
    if (registered == reply.end() || *registered != true) {
        throw AccountApiException(QStringLiteral("DELETION_NOTICE_NOT_REGISTERED"));
    }
    co_return capability;
}

QCoro::Task<std::optional<AccountDeletionNoticeState>> AccountService::getDeletionNoticeStatus() {
    auto http = m_http;
    http->requireDeletionEnabled();
    // Without a usable capability the answer is empty and no request is made;
    // requireStoredCapability would throw instead.
    const auto capability = co_await storedCapability(http->deps().storage);
    if (!capability) {
        co_return std::nullopt;
    }
    nlohmann::ordered_json body;
    body["capability"] = deletionWire(*capability);
    const HttpResponse response = co_await http->send(
        "POST", QStringLiteral("/account/deletion-notices/status"), body, Auth::none);
    // Taken before deletionResponseJson sees the reply, so a 404 gives the same empty result as
    // having no stored capability instead of going through its error handling.
    if (response.statusCode == 404) {
        co_return std::nullopt;
    }
    const auto reply = http->deletionResponseJson(response);
    co_return accountdeletionnoticestate::fromWireValue(jsonread::requireString(reply, "status"));
}

// Carries no token; the email and the stored capability go in the body instead. The returned
// challenge is what recoverAccountDeletionWithEmailOtp needs next.
QCoro::Task<AccountDeletionEmailOtpChallenge>
AccountService::requestRecoveryEmailOtp(QString email) {
    auto http = m_http;
    http->requireDeletionEnabled();
    const QString capability = co_await requireStoredCapability(http->deps().storage);
    nlohmann::ordered_json body;
    body["email"] = deletionWire(email.trimmed());
    body["capability"] = deletionWire(capability);
    const HttpResponse response = co_await http->send(
        "POST", QStringLiteral("/account/deletion-recoveries/email-otp"), body, Auth::none);
    co_return AccountDeletionEmailOtpChallenge::fromJson(http->deletionResponseJson(response));
}

QCoro::Task<bool> AccountService::recoverAccountDeletion(QString email, QString password) {
    auto http = m_http;
    http->requireDeletionEnabled();
    const QString capability = co_await requireStoredCapability(http->deps().storage);
    nlohmann::ordered_json body;
    body["email"] = deletionWire(email.trimmed());
    // The password goes out exactly as typed, unlike the trimmed email, since spaces at its ends
    // may belong to it.
    body["password"] = deletionWire(password);
    body["capability"] = deletionWire(capability);
    const HttpResponse response = co_await http->send(
        "POST", QStringLiteral("/account/deletion-recoveries"), body, Auth::none);
    // False means the service answered without confirming the recovery; the capability is then
    // still stored for another attempt.
    co_return co_await finishRecovery(http, response);
}

// Posts to the same path as the password variant; the body differs by carrying challenge_id and
// otp_code in place of password.
QCoro::Task<bool>
AccountService::recoverAccountDeletionWithEmailOtp(AccountDeletionEmailOtpChallenge challenge,
                                                   QString code, QString email) {
    auto http = m_http;
    http->requireDeletionEnabled();
    const QString capability = co_await requireStoredCapability(http->deps().storage);
    nlohmann::ordered_json body;
    body["email"] = deletionWire(email.trimmed());
    body["challenge_id"] = deletionWire(challenge.challengeId);
    // Trimming drops spaces and line breaks picked up by pasting at either end; those inside the
    // code stay.
    body["otp_code"] = deletionWire(code.trimmed());
    body["capability"] = deletionWire(capability);
    const HttpResponse response = co_await http->send(
        "POST", QStringLiteral("/account/deletion-recoveries"), body, Auth::none);
    co_return co_await finishRecovery(http, response);
}

// Exchanges the password for a proof. The result is meant for createAccountDeletionRequest, which
// sends its method and proof on.
QCoro::Task<AccountDeletionReauth>
AccountService::reauthenticateForAccountDeletion(QString password) {
    auto http = m_http;
    http->requireDeletionEnabled();
    nlohmann::ordered_json body;
    body["password"] = deletionWire(password);
    const HttpResponse response = co_await http->send(
        "POST", QStringLiteral("/account/reauth-challenges"), body, Auth::bearer);
    co_return AccountDeletionReauth::fromJson(http->deletionResponseJson(response));
}

// Unlike requestRecoveryEmailOtp this sends a token and no body, so neither an email nor the
// stored capability is needed.
QCoro::Task<AccountDeletionEmailOtpChallenge> AccountService::requestAccountDeletionEmailOtp() {
    auto http = m_http;
    http->requireDeletionEnabled();
    const HttpResponse response = co_await http->send(
        "POST", QStringLiteral("/account/reauth-challenges/email-otp"), std::nullopt, Auth::bearer);
    co_return AccountDeletionEmailOtpChallenge::fromJson(http->deletionResponseJson(response));
}

QCoro::Task<AccountDeletionReauth> AccountService::reauthenticateForAccountDeletionWithEmailOtp(
    AccountDeletionEmailOtpChallenge challenge, QString code) {
    auto http = m_http;
    http->requireDeletionEnabled();
    nlohmann::ordered_json body;
    // Only the id of the challenge is sent back, so it must be the one returned with the code
    // being entered.
    body["challenge_id"] = deletionWire(challenge.challengeId);
    body["otp_code"] = deletionWire(code.trimmed());
    const HttpResponse response = co_await http->send(
        "POST", QStringLiteral("/account/reauth-challenges"), body, Auth::bearer);
    co_return AccountDeletionReauth::fromJson(http->deletionResponseJson(response));
}

// Sends no body: the bearer token is all this call passes to obtain the proof.
QCoro::Task<AccountDeletionReauth>
AccountService::reauthenticateForAccountDeletionWithProviderSession() {
    auto http = m_http;
    http->requireDeletionEnabled();
    const HttpResponse response =
        co_await http->send("POST", QStringLiteral("/account/reauth-challenges/provider-session"),
                            std::nullopt, Auth::bearer);
    co_return AccountDeletionReauth::fromJson(http->deletionResponseJson(response));
}

// Needs the result of one of the reauthenticate calls; its method and proof are passed on
// unchanged and not checked here.
QCoro::Task<AccountDeletionRequestResult>
AccountService::createAccountDeletionRequest(AccountDeletionMode mode,
                                             AccountDeletionReauth reauth) {
    auto http = m_http;
    http->requireDeletionEnabled();
    nlohmann::ordered_json body;
    body["mode"] = deletionWire(accountdeletionmode::wireValue(mode));
    body["reauth_method"] = deletionWire(reauth.authMethod);
    body["reauth_proof"] = deletionWire(reauth.proof);
    // Both confirmations are fixed to true whatever the mode, so the caller must have obtained
    // them from the user before calling.
    body["confirms_account_deactivation"] = true;
    body["confirms_local_history_behavior"] = true;
    // The one call in this group that asks for an idempotency key, as it is the one that creates a
    // deletion request.
    const HttpResponse response =
        co_await http->send("POST", QStringLiteral("/account/deletion-requests"), body,
                            Auth::bearer, AccountHttp::Idempotency::freshKey);
    co_return AccountDeletionRequestResult::fromJson(http->deletionResponseJson(response));
}

QCoro::Task<std::optional<AccountDeletionRequestResult>>
AccountService::getActiveAccountDeletionRequest() {
    auto http = m_http;
    http->requireDeletionEnabled();
    const HttpResponse response = co_await http->send(
        "GET", QStringLiteral("/account/deletion-requests/current"), std::nullopt, Auth::bearer);
    // The request is awaited outside the try, so only errors from reading the reply are examined
    // here; a failure to send passes straight through.
    try {
        co_return AccountDeletionRequestResult::fromJson(http->deletionResponseJson(response));
    } catch (const AccountApiException& error) {
        // This one code is turned into an empty result, meaning no active request to show; other
        // errors are rethrown unchanged.
        if (error.error == QStringLiteral("DELETION_CANCELLATION_UNAVAILABLE")) {
            co_return std::nullopt;
        }
        throw;
    }
}

// Here DELETION_CANCELLATION_UNAVAILABLE is not translated as in getActiveAccountDeletionRequest:
// the caller gets the exception.
QCoro::Task<AccountDeletionRequestResult> AccountService::cancelAccountDeletionRequest() {
    auto http = m_http;
    http->requireDeletionEnabled();
    const HttpResponse response = co_await http->send(
        "DELETE", QStringLiteral("/account/deletion-requests/current"), std::nullopt, Auth::bearer);
    co_return AccountDeletionRequestResult::fromJson(http->deletionResponseJson(response));
}
