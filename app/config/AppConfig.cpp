/*
 * Turns build settings and environment overrides into the addresses the client uses. Each host
 * becomes a ServiceOrigin through originFrom, and the constructor derives the API and realtime
 * addresses from the service origin once, so apiUrl only has to append a path.
 */
#include "app/config/AppConfig.h"

#include "app/config/AppConfigError.h"

namespace {

const QString kApiPath = QStringLiteral("/api/v1");
const QString kRealtimePath = QStringLiteral("/ws/v1/realtime");

// An unset variable and an empty one both fall back to the build's host. A malformed override
// throws instead of falling back, and the error names the variable or build setting it came from.
ServiceOrigin originFrom(const QProcessEnvironment& environment, const char* variable,
                         const char* buildHost, const char* buildSetting) {
    const QString name = QString::fromLatin1(variable);
    const QString overridden = environment.value(name);
    if (!overridden.isEmpty()) {
        return ServiceOrigin::parse(overridden, name);
    }
    return ServiceOrigin::httpsHost(QString::fromUtf8(buildHost),
                                    QString::fromLatin1(buildSetting));
}

} // namespace

QString AppConfig::clientVersion() {
    return QStringLiteral(ORVANTA_VERSION "+" ORVANTA_BUILD_NUMBER);
}

const AppConfig& AppConfig::instance() {
    // Initialised once, even with several threads calling; later environment changes go unseen. If
    // parsing throws, the next call tries again.
    static const AppConfig config = fromEnvironment(QProcessEnvironment::systemEnvironment());
    return config;
}

AppConfig AppConfig::fromEnvironment(const QProcessEnvironment& environment) {
    return fromOrigins(
        originFrom(environment, kServiceOriginVariable, ORVANTA_SERVICE_HOST,
                   "ORVANTA_SERVICE_HOST"),
        originFrom(environment, kWebOriginVariable, ORVANTA_WEB_HOST, "ORVANTA_WEB_HOST"));
}

AppConfig AppConfig::fromOrigins(const ServiceOrigin& service, const ServiceOrigin& web) {
    return AppConfig(service, web);
}

AppConfig::AppConfig(const ServiceOrigin& service, ServiceOrigin web)
    : m_apiBaseUrl(service.url(kApiPath, true))
    , m_realtimeUrl(service.url(kRealtimePath, true,
                                service.isSecure() ? QStringLiteral("wss") : QStringLiteral("ws")))
    , m_webOrigin(std::move(web)) {}

QUrl AppConfig::apiUrl(const QString& path) const {
    // The base path has no trailing slash: "/auth/login" gives "/api/v1/auth/login", but
    // "auth/login" would run together as "/api/v1auth/login".
    if (!path.startsWith(QLatin1Char('/'))) {
        throw AppConfigError(QStringLiteral("API path must start with '/': ") + path);
    }
    QUrl url = m_apiBaseUrl;
    url.setPath(m_apiBaseUrl.path() + path);
    return url;
}
