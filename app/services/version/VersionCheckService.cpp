/*
 * Asks the service whether a newer release exists and reports what became of update prompts. The
 * two paths fail differently: checkForUpdate sends its request without a token and throws on a bad
 * answer, while the submit methods all end in submitUpdateEvent, which answers false instead of
 * throwing. Events go through a caller's sender, which supplies the access token to a request
 * function built here. Both paths share the one HTTP client and the base address.
 */
#include "app/services/version/VersionCheckService.h"

#include "app/models/ReleaseVersions.h"
#include "toolkit/core/BoundedJson.h"
#include "toolkit/core/Errors.h"

#include <QStringList>

namespace {

// Events for a platform outside this list are not sent. The names are lower case because
// submitUpdateEvent lowers the configured name before looking it up.
const QStringList kEventPlatforms = {QStringLiteral("macos"),   QStringLiteral("windows"),
                                     QStringLiteral("linux"),   QStringLiteral("ios"),
                                     QStringLiteral("android"), QStringLiteral("web")};

} // namespace

VersionCheckService::VersionCheckService(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {
    if (!m_deps.httpClient) {
        m_deps.httpClient = std::make_shared<HttpClient>();
    }
}

QString VersionCheckService::getCurrentVersion() const {
    const auto version = m_deps.versionLoader ? m_deps.versionLoader() : std::nullopt;
    // A missing loader, a loader without an answer and an empty string all lead to the fallback,
    // so the result is usable in a request without further checks.
    return version && !version->isEmpty() ? *version : kFallbackVersion;
}

std::optional<qint64> VersionCheckService::getCurrentBuildNumber() const {
    const auto text = m_deps.buildNumberLoader ? m_deps.buildNumberLoader() : std::nullopt;
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    // The whole trimmed text must be a decimal number that fits 64 bits: " 42 " gives 42, while
    // "42b", an empty text or an overflowing number gives nothing rather than 0.
    const qint64 value = text->trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QUrl VersionCheckService::endpoint(const QString& path) const {
    return QUrl(m_deps.apiBaseUrl + path);
}

QCoro::Task<VersionCheckResponse> VersionCheckService::checkForUpdate() {
    VersionCheckRequest request{m_deps.platform, getCurrentVersion(), getCurrentBuildNumber()};
    HttpRequest http;
    http.method = QByteArrayLiteral("POST");
    http.url = endpoint(QStringLiteral("/app/version-check"));
    http.headers = {{"Content-Type", "application/json; charset=UTF-8"},
                    {"Accept", "application/json"},
                    {"Accept-Charset", "UTF-8"}};
    http.body = QByteArray::fromStdString(request.toJson().dump());
    http.timeout = m_deps.checkTimeout;
    // The local copy keeps the client alive while the reply is awaited.
    std::shared_ptr<HttpClient> client = m_deps.httpClient;
    auto call = client->send(std::move(http));
    const HttpResponse response = co_await std::move(call);
    // Any status but 200 is an error here, other 2xx codes included; the number ends up in the
    // exception's message.
    if (response.statusCode != 200) {
        throw std::runtime_error(
            (kStatusFailure + QString::number(response.statusCode)).toStdString());
    }
    const nlohmann::json body = toolkit::BoundedJson::parse(response.body.toStdString());
    // The parser marks bad input as discarded instead of throwing, so this has to be checked
    // before fromJson reads the value.
    if (body.is_discarded()) {
        throw toolkit::FormatError(QStringLiteral("Version check reply is not JSON"));
    }
    co_return VersionCheckResponse::fromJson(body);
}

QCoro::Task<bool> VersionCheckService::submitUpgradeConfirmed(UpdateEventSender sender,
                                                              QString sourceVersion,
                                                              QString targetVersion) {
    return submitUpdateEvent(std::move(sender), QStringLiteral("upgrade_confirmed"),
                             QStringLiteral("success"), std::move(sourceVersion),
                             std::move(targetVersion));
}

QCoro::Task<bool> VersionCheckService::submitPromptPresented(UpdateEventSender sender,
                                                             QString currentVersion,
                                                             QString latestVersion) {
    return submitUpdateEvent(std::move(sender), QStringLiteral("prompt_presented"),
                             QStringLiteral("success"), std::move(currentVersion),
                             std::move(latestVersion));
}

QCoro::Task<bool> VersionCheckService::submitDownloadOpened(UpdateEventSender sender,
                                                            QString currentVersion, bool opened,
                                                            QString latestVersion) {
    // The flag decides two fields together: true gives result "success" and no error code, false
    // gives "error" with DOWNLOAD_OPEN_FAILED.
    return submitUpdateEvent(
        std::move(sender), QStringLiteral("download_opened"),
        opened ? QStringLiteral("success") : QStringLiteral("error"), std::move(currentVersion),
        std::move(latestVersion),
        opened ? std::nullopt : std::optional<QString>(QStringLiteral("DOWNLOAD_OPEN_FAILED")));
}

QCoro::Task<bool> VersionCheckService::submitUpdateEvent(UpdateEventSender sender, QString event,
                                                         QString result, QString sourceVersion,
                                                         QString targetVersion,
                                                         std::optional<QString> errorCode) {
    // The try block spans the whole body, awaits included, so a failure in building, sending or
    // parsing becomes false and reporting cannot disturb the caller.
    try {
        const QString platform = m_deps.platform.trimmed().toLower();
        // Spaces and case in the configured name do not matter: " MacOS " matches "macos". An
        // empty sender is turned away here because calling an empty std::function would throw.
        if (!kEventPlatforms.contains(platform) || !sender) {
            co_return false;
        }
        const auto source = normalizeMetricVersion(sourceVersion);
        const auto target = normalizeMetricVersion(targetVersion);
        // Both versions must normalize; with only one usable, no request is made.
        if (!source || !target) {
            co_return false;
        }
        nlohmann::ordered_json body;
        body["platform"] = platform.toStdString();
        body["source_version"] = source->toStdString();
        body["target_version"] = target->toStdString();
        body["event"] = event.toStdString();
        body["result"] = result.toStdString();
        // The key is left out entirely when there is no code, rather than sent as null.
        if (errorCode) {
            body["error_code"] = errorCode->toStdString();
        }
        const QByteArray payload = QByteArray::fromStdString(body.dump());
        const QUrl url = endpoint(QStringLiteral("/app/update-events"));
        std::shared_ptr<HttpClient> client = m_deps.httpClient;
        // The body is serialized once, outside the lambda, and each call builds a new request
        // around it. If the sender calls again with another token, only the Authorization header
        // differs.
        RequestFunction send = [client, url, payload](QString token) -> QCoro::Task<HttpResponse> {
            HttpRequest http;
            http.method = QByteArrayLiteral("POST");
            http.url = url;
            http.headers = {{"Authorization", "Bearer " + token.toUtf8()},
                            {"Content-Type", "application/json; charset=UTF-8"},
                            {"Accept", "application/json"}};
            http.body = payload;
            http.timeout = kEventTimeout;
            auto call = client->send(std::move(http));
            co_return co_await std::move(call);
        };
        auto call = sender(std::move(send));
        const HttpResponse response = co_await std::move(call);
        if (response.statusCode != 202) {
            co_return false;
        }
        const nlohmann::json reply = toolkit::BoundedJson::parse(response.body.toStdString());
        // The type is checked before get, which would throw on anything but a boolean. A 202 whose
        // "accepted" is missing, false or the string "true" therefore counts as not accepted.
        co_return reply.is_object() && reply.contains("accepted") &&
            reply["accepted"].is_boolean() && reply["accepted"].get<bool>();
    } catch (...) {
        co_return false;
    }
}

std::optional<QString> VersionCheckService::normalizeMetricVersion(const QString& text) {
    return ReleaseVersions::normalize(text);
}

// Each build number belongs to the version before it; swapping the two pairs swaps the sides of
// the comparison.
int VersionCheckService::compareReleases(const QString& versionA, qint64 buildA,
                                         const QString& versionB, qint64 buildB) {
    return ReleaseVersions::compare(versionA, buildA, versionB, buildB);
}
