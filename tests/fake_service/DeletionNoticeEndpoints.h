#pragma once

#include "tests/fake_service/AuthEndpoints.h"
#include "tests/fake_service/FakeService.h"

#include <QHash>

namespace fakeservice {

// Account deletion notices: a signed-in device registers its capability for the account, and
// a signed-out device asks with it what became of that account's deletion.
class DeletionNoticeEndpoints {
public:
    DeletionNoticeEndpoints(FakeService& service, AuthEndpoints& auth);

    // "pending", "recovered" or "finalized" for every capability registered for `userId`;
    // an empty state forgets the deletion.
    void setDeletionState(const QString& userId, const QString& state);
    bool featureDisabled = false; // 410 on every call

    // Account of each registered capability.
    const QHash<QString, QString>& registrations() const { return m_registrations; }

private:
    Reply registerCapability(const RecordedRequest& request);
    Reply status(const RecordedRequest& request);

    AuthEndpoints& m_auth;
    QHash<QString, QString> m_registrations;
    QHash<QString, QString> m_states;
};

} // namespace fakeservice
