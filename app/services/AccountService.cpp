/*
 * Turns account operations into HTTP calls: the realtime lease, processing consents and the user
 * profile. Each method holds the shared AccountHttp, awaits its send and builds a model object
 * from the reply, except the release, which returns nothing. Lease and consent replies go through
 * responseJson, so a refusal arrives as AccountApiException; the profile checks its status itself
 * and throws a plain runtime_error. A lease handle comes from acquire and is sent back by
 * heartbeat and release.
 */
#include "app/services/AccountService.h"
#include "app/core/AppLogging.h"

#include "app/services/AccountApiException.h"
#include "toolkit/core/BoundedJson.h"
#include "toolkit/core/Errors.h"

#include <QLoggingCategory>

#include <stdexcept>

namespace {

using Auth = AccountHttp::Auth;

// The JSON library holds strings as UTF-8 std::string, which is what toStdString() yields.
std::string accountWire(const QString& text) {
    return text.toStdString();
}

// "en-US": language code, hyphen, country code.
QString consentLanguageTag(const QLocale& locale) {
    return QLocale::languageToCode(locale.language()) + QLatin1Char('-') +
           QLocale::territoryToCode(locale.territory());
}

} // namespace

AccountService::AccountService(AccountServiceDependencies deps)
    : m_http(std::make_shared<AccountHttp>(std::move(deps))) {}

QCoro::Task<RealtimeLeaseHandle>
AccountService::acquireRealtimeLease(bool confirmedTakeover, QString deviceId, QString sessionId) {
    // Copied into the coroutine frame before the first await. The service may be destroyed while
    // the call runs, so code after the await must use this copy and not m_http; the other methods
    // do the same.
    auto http = m_http;
    nlohmann::ordered_json body;
    body["session_id"] = accountWire(sessionId);
    body["device_id"] = accountWire(deviceId);
    body["confirmed_takeover"] = confirmedTakeover;
    const HttpResponse response =
        co_await http->send("POST", QStringLiteral("/realtime/lease/acquire"), body, Auth::bearer);
    co_return RealtimeLeaseHandle::fromJson(http->responseJson(response));
}

QCoro::Task<RealtimeLeaseHandle>
AccountService::heartbeatRealtimeLease(RealtimeLeaseHandle handle) {
    auto http = m_http;
    const HttpResponse response = co_await http->send(
        "POST", QStringLiteral("/realtime/lease/heartbeat"), handle.toJson(), Auth::bearer);
    // The result is read from the reply rather than copied from the argument, so it can differ
    // from the handle passed in.
    co_return RealtimeLeaseHandle::fromJson(http->responseJson(response));
}

QCoro::Task<void> AccountService::releaseRealtimeLease(RealtimeLeaseHandle handle) {
    auto http = m_http;
    const HttpResponse response = co_await http->send(
        "DELETE", QStringLiteral("/realtime/lease/current"), handle.toJson(), Auth::bearer);
    // Called for its checks only: a refused release throws instead of passing as done, and a
    // success reply must still hold a JSON object.
    http->responseJson(response);
}

QCoro::Task<ProcessingConsentRequirement>
AccountService::getProcessingConsentRequirement(ProcessingPurpose purpose) {
    auto http = m_http;
    // The purpose travels in the path, and nullopt leaves the GET without a body.
    const HttpResponse response =
        co_await http->send("GET",
                            QStringLiteral("/processing-consents/%1/requirement")
                                .arg(processingpurpose::wireString(purpose)),
                            std::nullopt, Auth::bearer);
    co_return ProcessingConsentRequirement::fromJson(http->responseJson(response));
}

QCoro::Task<ProcessingConsentRecord>
AccountService::recordProcessingConsent(ProcessingConsentDecision decision,
                                        ProcessingConsentRequirement requirement) {
    auto http = m_http;
    std::optional<QString> withdrawn;
    if (decision == ProcessingConsentDecision::withdrawn) {
        // A withdrawal has to name the consent it takes back. Without an accepted one the call
        // fails here, before anything is sent.
        if (!requirement.acceptedConsentId) {
            throw AccountApiException(QStringLiteral("CONSENT_NOT_GRANTED"));
        }
        withdrawn = requirement.acceptedConsentId;
    }
    // Calling an empty std::function would throw, so an unset locale source falls back to the
    // application's default locale.
    const QLocale locale = http->deps().locale ? http->deps().locale() : QLocale();
    nlohmann::ordered_json body;
    // Purpose, versions and region are repeated from the requirement passed in, so the decision is
    // recorded against the terms that requirement described.
    body["purpose"] = accountWire(processingpurpose::wireString(requirement.purpose));
    body["policy_version"] = accountWire(requirement.policyVersion);
    body["provider_set_version"] = accountWire(requirement.providerSetVersion);
    body["region"] = accountWire(requirement.region);
    body["locale"] = accountWire(consentLanguageTag(locale));
    body["decision"] = accountWire(processingConsentDecisionName(decision));
    // The key is present for every decision, with null unless this is a withdrawal. Both branches
    // are wrapped as JSON because the conditional needs one common type.
    body["withdraws_consent_id"] = withdrawn ? nlohmann::ordered_json(accountWire(*withdrawn))
                                             : nlohmann::ordered_json(nullptr);
    // Each recording carries its own idempotency key, made anew for every attempt, including a
    // repeat with another token.
    const HttpResponse response =
        co_await http->send("POST", QStringLiteral("/processing-consents"), body, Auth::bearer,
                            AccountHttp::Idempotency::freshKey);
    co_return ProcessingConsentRecord::fromJson(http->responseJson(response));
}

QCoro::Task<UserProfile> AccountService::getUserProfile() {
    auto http = m_http;
    const HttpResponse response =
        co_await http->send("GET", QStringLiteral("/account/profile"), std::nullopt, Auth::bearer);
    // Only 200 passes, where responseJson takes any 2xx. The status is checked before the body is
    // read, so an error code in the body does not reach the exception.
    if (response.statusCode != 200) {
        qCWarning(lcAccountService).noquote()
            << QStringLiteral("Failed to load user profile: %1").arg(response.statusCode);
        throw std::runtime_error(QStringLiteral("Failed to load user profile. Status code: %1")
                                     .arg(response.statusCode)
                                     .toStdString());
    }
    const auto decoded = toolkit::BoundedJson::parse(response.body);
    // Only the syntax is checked here; the shape of the profile is left to UserProfile::fromJson.
    if (decoded.is_discarded()) {
        throw toolkit::FormatError(QStringLiteral("The reply is not JSON"));
    }
    co_return UserProfile::fromJson(decoded);
}
