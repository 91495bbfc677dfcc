/*
 * Decides which web page, if any, a navigation target leads to in a given distribution channel.
 * urlFor holds the table of paths and joins the chosen one to the web origin.
 * processingPolicyDestination checks an offered link part by part and, once it passes, answers
 * through urlFor, so the link itself is never passed on.
 */
#include "app/config/ExternalNavigationPolicy.h"

#include "app/config/AppConfig.h"

ExternalNavigationPolicy::ExternalNavigationPolicy(DistributionChannel channel,
                                                   ServiceOrigin webOrigin)
    : m_channel(channel)
    , m_webOrigin(std::move(webOrigin)) {}

ExternalNavigationPolicy ExternalNavigationPolicy::forThisBuild() {
    return ExternalNavigationPolicy(AppConfig::distributionChannel,
                                    AppConfig::instance().webOrigin());
}

std::optional<QUrl> ExternalNavigationPolicy::urlFor(ExternalNavigationTarget target) const {
    QString path;
    switch (m_channel) {
    case DistributionChannel::direct:
        switch (target) {
        case ExternalNavigationTarget::registration:
            path = QStringLiteral("/register/");
            break;
        case ExternalNavigationTarget::terms:
            path = QStringLiteral("/terms/");
            break;
        case ExternalNavigationTarget::privacy:
            path = QStringLiteral("/privacy/");
            break;
        case ExternalNavigationTarget::support:
            path = QStringLiteral("/contact/");
            break;
        }
        break;
    case DistributionChannel::appStore:
        switch (target) {
        // This channel has no registration page, so callers must handle an empty answer.
        case ExternalNavigationTarget::registration:
            return std::nullopt;
        case ExternalNavigationTarget::terms:
            path = QStringLiteral("/app-store/terms/");
            break;
        case ExternalNavigationTarget::privacy:
            path = QStringLiteral("/app-store/privacy/");
            break;
        case ExternalNavigationTarget::support:
            path = QStringLiteral("/app-store/support/");
            break;
        }
        break;
    }
    // Each listed target sets a path or has already returned, so an empty path means a value
    // outside the enumerations.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return m_webOrigin.url(path, false);
}

std::optional<QUrl>
ExternalNavigationPolicy::processingPolicyDestination(const QUrl& address) const {
    if (!address.isValid() || address.scheme() != QLatin1String("https")) {
        return std::nullopt;
    }
    // Without the check for an empty host, an address lacking one would match an origin lacking
    // one.
    if (address.host().isEmpty() ||
        address.host().compare(m_webOrigin.host(), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    // "https://@host/" has an empty but present user info that userInfo() cannot show.
    if (address.authority(QUrl::FullyEncoded).contains(QLatin1Char('@'))) {
        return std::nullopt;
    }
    if (address.hasQuery() || address.hasFragment()) {
        return std::nullopt;
    }
    // Compared in encoded form, so "/privacy%2F" keeps its escape and does not pass for
    // "/privacy/".
    const QString path = address.path(QUrl::FullyEncoded);
    if (path != QLatin1String("/privacy/") && path != QLatin1String("/app-store/privacy/")) {
        return std::nullopt;
    }
    // On the direct channel, a link to "/app-store/privacy/" therefore opens "/privacy/".
    return urlFor(ExternalNavigationTarget::privacy);
}
