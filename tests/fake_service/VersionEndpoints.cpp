/*
 * Compares a caller's release with latest and records the update events of signed-in callers. The
 * check gives refreshLatest its turn before reading the body and needs no token; the event route
 * settles the caller first, so a bad token gets 401 whatever the body holds.
 */
#include "tests/fake_service/VersionEndpoints.h"

#include "tests/fake_service/RequestFields.h"

#include <QStringList>

namespace fakeservice {

namespace {

// Version parts as numbers, then the build; a text that is not a version counts as oldest.
int compareServiceReleases(const QString& a, qint64 buildA, const QString& b, qint64 buildB) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    // Three parts are compared as numbers, so 1.10.0 is newer than 1.9.0, and a missing part is 0,
    // so 1.2 equals 1.2.0. A part that does not parse is also 0, and a fourth part is ignored.
    for (int i = 0; i < 3; ++i) {
        const qint64 x = i < left.size() ? left[i].toLongLong() : 0;
        const qint64 y = i < right.size() ? right[i].toLongLong() : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // The build decides only between equal versions.
    return buildA == buildB ? 0 : (buildA < buildB ? -1 : 1);
}

const QStringList kUpdateEvents = {QStringLiteral("upgrade_confirmed"),
                                   QStringLiteral("prompt_presented"),
                                   QStringLiteral("download_opened")};

} // namespace

VersionEndpoints::VersionEndpoints(FakeService& service, AuthEndpoints& auth)
    : m_auth(auth) {
    // The handlers hold a pointer to this object, so it must stay alive while they can be called.
    service.route("POST", QStringLiteral("/app/version-check"),
                  [this](const RecordedRequest& r) { return check(r); });
    service.route("POST", QStringLiteral("/app/update-events"),
                  [this](const RecordedRequest& r) { return event(r); });
}

Reply VersionEndpoints::check(const RecordedRequest& request) {
    if (refreshLatest) {
        refreshLatest(latest);
    }
    const nlohmann::json body = request.json();
    const auto platform = fields::text(body, "platform");
    const auto version = fields::text(body, "current_version");
    if (!platform || !version) {
        return fields::invalidRequest();
    }
    // A missing build compares as 0 but is echoed as null. Against latest 1.0.0 with build 1, a
    // caller on 1.0.0 without a build is therefore told to update.
    const std::optional<qint64> build = fields::integer(body, "current_build_number");
    const bool older =
        compareServiceReleases(*version, build.value_or(0), latest.version, latest.build) < 0;
    nlohmann::json reply = {{"current_version", fields::utf8(*version)},
                            {"current_build_number", build ? nlohmann::json(*build) : nullptr},
                            {"latest_version", fields::utf8(latest.version)},
                            {"latest_build_number", latest.build},
                            {"needs_update", older},
                            {"must_update", older && latest.mandatory}};
    // An unset link or note leaves its key out of the reply; it is not sent as null.
    if (latest.downloadUrl) {
        reply["download_url"] = fields::utf8(*latest.downloadUrl);
    }
    if (latest.releaseNotes) {
        reply["release_notes"] = fields::utf8(*latest.releaseNotes);
    }
    return Reply::json(200, reply);
}

Reply VersionEndpoints::event(const RecordedRequest& request) {
    const auto user = fields::caller(m_auth, request);
    if (!user) {
        return fields::unauthorized();
    }
    const nlohmann::json body = request.json();
    UpdateEvent event;
    const auto name = fields::text(body, "event");
    const auto result = fields::text(body, "result");
    const auto source = fields::text(body, "source_version");
    const auto target = fields::text(body, "target_version");
    // The platform must be a text but is not recorded. The error code is optional, and one that is
    // not a text is recorded as absent.
    if (!fields::text(body, "platform") || !name || !result || !source || !target ||
        !kUpdateEvents.contains(*name)) {
        return fields::invalidRequest();
    }
    updateEvents.append(
        {*user, *name, *result, *source, *target, fields::text(body, "error_code")});
    return Reply::json(202, {{"accepted", true}});
}

} // namespace fakeservice
