#pragma once

#include "app/core/network/HttpClient.h"
#include "toolkit/async/SharedFuture.h"

#include <QObject>
#include <QUrlQuery>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LoopbackCallbackServer;

// One Google sign-in round trip through the system browser: the service starts a transaction,
// the browser opens its authorization page and is redirected to a loopback server, and the
// code it brings is exchanged at the service for a session (PKCE with S256). No Google
// credential is ever held here.
class DesktopGoogleAuthService : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<HttpClient> httpClient;
        QString apiBaseUrl;
        std::function<QCoro::Task<QString>()> deviceIdLoader;
        std::function<QCoro::Task<bool>(QUrl)> browserOpener;
        std::function<QCoro::Task<std::optional<QString>>()> appVersionLoader;
        QString platform;
        // Which authorization addresses may be handed to the browser.
        std::function<bool(const QUrl&)> authorizationUrlCheck = &isAllowedAuthorizationUrl;
        std::chrono::milliseconds requestTimeout{15'000};
        std::chrono::milliseconds callbackTimeout{300'000};
    };

    explicit DesktopGoogleAuthService(Dependencies dependencies, QObject* parent = nullptr);
    ~DesktopGoogleAuthService() override;

    // The service's session reply. Throws DesktopGoogleAuthException; network failures, a reply
    // that is not JSON and device-id failures pass on unchanged.
    QCoro::Task<nlohmann::json> signIn();
    // Ends a running attempt; never throws.
    QCoro::Task<void> cancel();

    bool isWaiting() const;
    // An absolute https address with a host; plain http only for a loopback host.
    static bool isAllowedAuthorizationUrl(const QUrl& url);
    // 32 secure random bytes as base64url without padding (43 characters).
    static QString randomValue();
    static QString sha256Base64Url(const QString& text);

private:
    struct Attempt;

    QCoro::Task<nlohmann::json> runTransaction(std::shared_ptr<Attempt> attempt, QString deviceId,
                                               std::optional<QString> version);
    QCoro::Task<HttpResponse> post(QString path, QByteArray body);

    Dependencies m_deps;
    std::shared_ptr<Attempt> m_current;
};
