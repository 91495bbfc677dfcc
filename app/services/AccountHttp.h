#pragma once

#include "app/core/network/HttpClient.h"

#include <QLocale>
#include <QString>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AuthStateNotifier;
class SecureStorageService;

// What the account client talks to, injected so tests run it against a fake service.
struct AccountServiceDependencies {
    // Read at each authenticated call (the notifier of the current container).
    std::function<std::shared_ptr<AuthStateNotifier>()> authNotifier;
    std::shared_ptr<HttpClient> httpClient;
    QString apiBaseUrl;
    std::shared_ptr<SecureStorageService> storage;
    std::function<QLocale()> locale;
    // Bound of every account call; none of them may wait for ever.
    std::chrono::milliseconds requestTimeout{15'000};
};

// The transport of the account client: builds and sends one call, reads its reply, and holds
// the deletion-disabled latch. Shared by the service and its running calls, so a call that
// finishes after the service is gone still has what it needs.
class AccountHttp {
public:
    enum class Auth { bearer, none };
    enum class Idempotency { none, freshKey };

    explicit AccountHttp(AccountServiceDependencies deps);

    const AccountServiceDependencies& deps() const { return m_deps; }
    bool deletionDisabled() const { return m_deletionDisabled; }
    // Throws "ACCOUNT_DELETION_DISABLED" once the latch is set.
    void requireDeletionEnabled() const;

    // The request is built afresh at every send (a repeat after 401 gets a new key too).
    QCoro::Task<HttpResponse> send(QByteArray method, QString path,
                                   std::optional<nlohmann::ordered_json> body, Auth auth,
                                   Idempotency idempotency = Idempotency::none);

    // The decoded object of a 2xx reply; AccountApiException for any other status.
    nlohmann::json responseJson(const HttpResponse& response);
    // As responseJson; 410 and "FEATURE_DISABLED" latch and become "ACCOUNT_DELETION_DISABLED".
    nlohmann::json deletionResponseJson(const HttpResponse& response);

    // 16 secure random bytes as a version-4 UUID, lower-case 8-4-4-4-12.
    static QString uuidV4();

private:
    HttpRequest buildRequest(const QByteArray& method, const QString& path,
                             const std::optional<nlohmann::ordered_json>& body,
                             const std::optional<QString>& token, Idempotency idempotency) const;
    [[noreturn]] void raiseDeletionDisabled();

    AccountServiceDependencies m_deps;
    bool m_deletionDisabled = false;
};
