#pragma once

#include "app/config/DistributionChannel.h"
#include "app/config/ExternalNavigationTarget.h"
#include "app/config/ServiceOrigin.h"

#include <QUrl>

#include <optional>

// Which pages of the product's web host a distribution channel may open.
class ExternalNavigationPolicy {
public:
    ExternalNavigationPolicy(DistributionChannel channel, ServiceOrigin webOrigin);

    // The policy of this build: its channel on the configured web host.
    static ExternalNavigationPolicy forThisBuild();

    DistributionChannel channel() const { return m_channel; }

    // The page of `target` for this channel, or nothing when the channel has none.
    std::optional<QUrl> urlFor(ExternalNavigationTarget target) const;

    // Accepts a privacy-policy link offered by the service only when it is an https page of
    // the web host without user information, query or fragment (not even empty ones) and with
    // the path "/privacy/" or "/app-store/privacy/"; the port is not examined. The answer is
    // always this channel's own privacy page, never the given address.
    std::optional<QUrl> processingPolicyDestination(const QUrl& address) const;

private:
    DistributionChannel m_channel;
    ServiceOrigin m_webOrigin;
};
