#pragma once

#include "app/core/network/HttpClient.h"
#include "app/services/launch/LaunchUploadOutcome.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>

// Posts one launch event to the service under the user's session, checking consent before,
// during (also on the repeat after a token refresh) and after the exchange. It keeps its own
// HTTP client, made on first use; cancelUploads ends its request in flight and lets it go, as a
// time-out does.
class LaunchEventUploader {
public:
    using SendFunction = std::function<QCoro::Task<HttpResponse>(QString accessToken)>;
    using AuthenticatedRequest = std::function<QCoro::Task<HttpResponse>(SendFunction)>;

    static constexpr std::chrono::seconds kTimeout{8};
    static inline const QString kTimedOut = QStringLiteral("Direct diagnostics request timed out");

    struct Dependencies {
        AuthenticatedRequest authenticatedRequest;
        QString apiBaseUrl;
        std::chrono::milliseconds timeout = kTimeout;
    };

    explicit LaunchEventUploader(Dependencies dependencies);

    // Never throws: a time-out, a missing token or a network failure answer `failed`.
    QCoro::Task<LaunchUploadOutcome> upload(nlohmann::ordered_json entry,
                                            std::function<bool()> allowed);
    void cancelUploads();

    // 400, 409, 413 and 422: the service will never take this event as it stands.
    static bool isPermanentRefusal(int status);

private:
    std::shared_ptr<HttpClient> client();

    Dependencies m_deps;
    std::shared_ptr<HttpClient> m_client;
    quint64 m_generation = 0;
};
