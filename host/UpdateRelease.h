#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace host {

// One release as the update feed describes it, for vetting before it is offered.
struct UpdateRelease {
    std::optional<QUrl> downloadUrl;
    QString displayVersion;
    QString buildVersion;
    // Empty when the feed sets no bound.
    QString minimumSystemVersion;
    QString maximumSystemVersion;
    std::uint64_t contentLength = 0;
};

} // namespace host
