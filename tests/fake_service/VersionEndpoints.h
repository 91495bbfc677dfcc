#pragma once

#include "tests/fake_service/AuthEndpoints.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace fakeservice {

// The version check (no sign-in) and the update events (signed in). The service decides
// from `latest` whether the caller's release is older and whether updating is mandatory; an
// update event is accepted when its fields are all texts and its event is a known one.
class VersionEndpoints {
public:
    struct Release {
        QString version = QStringLiteral("1.0.0");
        qint64 build = 1;
        bool mandatory = false;
        std::optional<QString> downloadUrl;
        std::optional<QString> releaseNotes;
    };
    struct UpdateEvent {
        QString user;
        QString event;
        QString result;
        QString sourceVersion;
        QString targetVersion;
        std::optional<QString> errorCode;
    };

    VersionEndpoints(FakeService& service, AuthEndpoints& auth);

    Release latest;
    // Called before each version check is answered, so a long-running service can change the
    // latest release while it runs.
    std::function<void(Release&)> refreshLatest;
    QList<UpdateEvent> updateEvents;

private:
    Reply check(const RecordedRequest& request);
    Reply event(const RecordedRequest& request);

    AuthEndpoints& m_auth;
};

} // namespace fakeservice
