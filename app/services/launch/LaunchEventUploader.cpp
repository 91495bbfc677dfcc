/*
 * Sends one event as an authenticated POST and turns the answer into accepted, refused or failed.
 * upload hands a send function to the injected authenticatedRequest, which supplies the token, and
 * judges the reply only if consent still holds and no cancel came in between. upload and
 * cancelUploads share the client and a generation counter; the counter tells a waiting upload that
 * it was cancelled.
 */
#include "app/services/launch/LaunchEventUploader.h"

#include "toolkit/core/BoundedJson.h"
#include "toolkit/core/Errors.h"

LaunchEventUploader::LaunchEventUploader(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {}

std::shared_ptr<HttpClient> LaunchEventUploader::client() {
    if (!m_client) {
        m_client = std::make_shared<HttpClient>(nullptr, m_deps.timeout);
    }
    return m_client;
}

void LaunchEventUploader::cancelUploads() {
    // Raised before the abort, so an upload that the abort resumes at once already sees a
    // different number and answers failed.
    ++m_generation;
    // The request in flight ends now rather than at its bound.
    if (m_client) {
        m_client->abort();
    }
    m_client.reset();
}

bool LaunchEventUploader::isPermanentRefusal(int status) {
    return status == 400 || status == 409 || status == 413 || status == 422;
}

QCoro::Task<LaunchUploadOutcome> LaunchEventUploader::upload(nlohmann::ordered_json entry,
                                                             std::function<bool()> allowed) {
    if (!allowed() || !m_deps.authenticatedRequest) {
        co_return LaunchUploadOutcome::failed;
    }
    const quint64 generation = m_generation;
    // This copy keeps the client alive for the upload even when cancelUploads drops the member
    // during the wait.
    std::shared_ptr<HttpClient> http = client();
    const QUrl url(m_deps.apiBaseUrl + QStringLiteral("/app/launch-events"));
    const QByteArray body = QByteArray::fromStdString(entry.dump());
    const std::chrono::milliseconds timeout = m_deps.timeout;
    SendFunction send = [http, url, body, allowed,
                         timeout](QString token) -> QCoro::Task<HttpResponse> {
        if (!allowed()) {
            // A local answer, with nothing sent. 403 is not a permanent refusal, so the event is
            // not dropped on account of it.
            co_return HttpResponse{403, {}, {}};
        }
        HttpRequest request;
        request.method = QByteArrayLiteral("POST");
        request.url = url;
        request.headers = {{"Authorization", "Bearer " + token.toUtf8()},
                           {"Content-Type", "application/json"}};
        request.body = body;
        request.timeout = timeout;
        auto call = http->send(std::move(request));
        co_return co_await std::move(call);
    };
    HttpResponse response;
    try {
        auto call = m_deps.authenticatedRequest(std::move(send));
        response = co_await std::move(call);
    } catch (const toolkit::TimeoutError&) {
        // Only the client of this upload is let go; a newer one is left alone.
        if (m_generation == generation) {
            m_client.reset();
        }
        co_return LaunchUploadOutcome::failed;
    } catch (...) {
        co_return LaunchUploadOutcome::failed;
    }
    if (m_generation != generation || !allowed()) {
        co_return LaunchUploadOutcome::failed;
    }
    if (isPermanentRefusal(response.statusCode)) {
        co_return LaunchUploadOutcome::refused;
    }
    if (response.statusCode != 202) {
        co_return LaunchUploadOutcome::failed;
    }
    const nlohmann::json reply = toolkit::BoundedJson::parse(response.body.toStdString());
    const auto sameId = [&](const char* key) {
        const auto sent = entry.find(key);
        const auto echoedId = reply.find(key);
        return sent != entry.end() && sent->is_string() && echoedId != reply.end() &&
               echoedId->is_string() && sent->get<std::string>() == echoedId->get<std::string>();
    };
    // is_object comes first because value throws on other JSON types. A 202 alone is not enough:
    // with "accepted" true but another event_id the outcome is failed, and the event is not
    // counted as delivered.
    const bool echoed = reply.is_object() && reply.value("accepted", nlohmann::json()) == true &&
                        sameId("event_id") && sameId("fact_id");
    co_return echoed ? LaunchUploadOutcome::accepted : LaunchUploadOutcome::failed;
}
