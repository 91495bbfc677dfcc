#pragma once

#include <QString>

// How this build reaches its users; it decides which web pages may be opened.
enum class DistributionChannel { direct, appStore };

inline QString distributionChannelName(DistributionChannel channel) {
    switch (channel) {
    case DistributionChannel::direct:
        return QStringLiteral("DistributionChannel.direct");
    case DistributionChannel::appStore:
        return QStringLiteral("DistributionChannel.appStore");
    }
    return QStringLiteral("DistributionChannel.direct");
}
