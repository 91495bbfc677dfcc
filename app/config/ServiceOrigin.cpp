/*
 * Parses and checks origin texts, then composes addresses from the accepted scheme, host and port.
 * httpsHost feeds build settings through parse, so both sources obey the same rules, and each
 * refusal leaves through reject as an AppConfigError.
 */
#include "app/config/ServiceOrigin.h"

#include "app/config/AppConfigError.h"

#include <QHostAddress>

namespace {

[[noreturn]] void reject(const QString& source, const QString& text, const QString& why) {
    // The three texts are filled in by one arg call, so a "%1" inside the rejected text is not
    // expanded again.
    throw AppConfigError(
        QStringLiteral("%1: \"%2\" is not a usable origin (%3)").arg(source, text, why));
}

} // namespace

bool ServiceOrigin::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

ServiceOrigin ServiceOrigin::parse(const QString& text, const QString& source) {
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid() || url.isRelative()) {
        reject(source, text, QStringLiteral("expected scheme://host[:port]"));
    }
    const QString scheme = url.scheme();
    // "localhost:8080" ends here and not at the relative check, because QUrl reads "localhost" as
    // its scheme.
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        reject(source, text,
               QStringLiteral("the scheme must be https, or http for a loopback host"));
    }
    if (url.host().isEmpty()) {
        reject(source, text, QStringLiteral("no host"));
    }
    // QUrl reports an empty user info for "https://@host", so look at the authority itself.
    if (url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@'))) {
        reject(source, text, QStringLiteral("user information is not allowed"));
    }
    // A lone trailing slash is tolerated and then dropped, since only scheme, host and port are
    // kept.
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) {
        reject(source, text, QStringLiteral("a path is not allowed"));
    }
    if (url.hasQuery() || url.hasFragment()) {
        reject(source, text, QStringLiteral("a query or fragment is not allowed"));
    }
    if (scheme == QLatin1String("http") && !isLoopbackHost(url.host())) {
        reject(source, text, QStringLiteral("plain http is allowed only for a loopback host"));
    }
    return ServiceOrigin(scheme, url.host(), url.port(-1));
}

ServiceOrigin ServiceOrigin::httpsHost(const QString& host, const QString& source) {
    if (host.isEmpty()) {
        reject(source, host, QStringLiteral("no host"));
    }
    return parse(QStringLiteral("https://") + host, source);
}

int ServiceOrigin::effectivePort() const {
    if (m_port >= 0) {
        return m_port;
    }
    return isSecure() ? 443 : 80;
}

QUrl ServiceOrigin::url(const QString& path, bool explicitPort, const QString& scheme) const {
    QUrl url;
    url.setScheme(scheme.isEmpty() ? m_scheme : scheme);
    url.setHost(m_host);
    if (explicitPort || m_port >= 0) {
        // The default follows the origin's own scheme, not the replacement: wss on an https origin
        // gets 443, and ws on an http one gets 80.
        url.setPort(effectivePort());
    }
    url.setPath(path);
    return url;
}
