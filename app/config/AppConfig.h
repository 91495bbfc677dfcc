#pragma once

#include "app/config/DistributionChannel.h"
#include "app/config/ServiceOrigin.h"

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

// Where the service and the product's web pages live, and the fixed traits of this build.
// The hosts come from the build (ORVANTA_SERVICE_HOST, ORVANTA_WEB_HOST); the environment
// variables ORVANTA_SERVICE_ORIGIN and ORVANTA_WEB_ORIGIN may replace them with an origin
// such as "https://host:8443" (plain http only on a loopback host, for the local stand-in).
class AppConfig {
public:
    // The platform the client reports to the service.
    static inline const QString platform = QStringLiteral("linux");
    static constexpr DistributionChannel distributionChannel = DistributionChannel::direct;
    static constexpr bool stableSessionsEnabled = true;
    static constexpr bool appleSignInEnabled = false;

    static constexpr const char* kServiceOriginVariable = "ORVANTA_SERVICE_ORIGIN";
    static constexpr const char* kWebOriginVariable = "ORVANTA_WEB_ORIGIN";

    // "<version>+<build number>", as requests identify the client.
    static QString clientVersion();

    // The configuration of this process, made from the build settings and the environment
    // on first use. Throws AppConfigError when an override is malformed.
    static const AppConfig& instance();

    static AppConfig fromEnvironment(const QProcessEnvironment& environment);
    static AppConfig fromOrigins(const ServiceOrigin& service, const ServiceOrigin& web);

    // https://<service host>:443/api/v1 (the port always written out).
    const QUrl& apiBaseUrl() const { return m_apiBaseUrl; }
    // wss://<service host>:443/ws/v1/realtime.
    const QUrl& realtimeUrl() const { return m_realtimeUrl; }
    // The origin of the product's web pages (registration, terms, privacy, contact).
    const ServiceOrigin& webOrigin() const { return m_webOrigin; }

    // An endpoint under apiBaseUrl; `path` starts with "/" ("/auth/login").
    QUrl apiUrl(const QString& path) const;

private:
    AppConfig(const ServiceOrigin& service, ServiceOrigin web);

    QUrl m_apiBaseUrl;
    QUrl m_realtimeUrl;
    ServiceOrigin m_webOrigin;
};
