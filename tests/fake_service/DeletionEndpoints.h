#pragma once

#include "tests/fake_service/AuthEndpoints.h"

#include <QHash>

#include <functional>

namespace fakeservice {

// Account deletion and its notices: re-authentication proofs (password, a mailed one-time
// code, or the provider session), deletion requests (create with an idempotency key, current,
// cancel), the installation's notice capability, its status, and recovery of a deactivated
// account (password or one-time code). With deletion switched off every call answers 410.
class DeletionEndpoints {
public:
    struct Request {
        QString requestId;
        QString userId;
        QString mode;
        QString status; // "scheduled", "cancelled", "recovered"
        Instant scheduledDisableAt;
        Instant recoverableUntil;
    };

    DeletionEndpoints(FakeService& service, AuthEndpoints& auth);

    bool deletionEnabled = true;
    std::chrono::seconds recoveryWindow = std::chrono::hours(24 * 30);
    // Where mailed one-time codes go (the local service prints them); the last is kept too.
    std::function<void(const QString& email, const QString& code)> mailCode;
    QString lastCode() const { return m_lastCode; }

    std::optional<Request> activeRequest(const QString& userId) const;
    // The notice state a capability's account is in ("pending", "recovered", "finalized").
    void setNoticeState(const QString& userId, const QString& state);
    bool isRegistered(const QString& capability) const {
        return m_capabilities.contains(capability);
    }

private:
    struct Challenge {
        QString userId;
        QString code;
    };

    Reply registerNotice(const RecordedRequest& request);
    Reply noticeStatus(const RecordedRequest& request);
    Reply recoveryCode(const RecordedRequest& request);
    Reply recover(const RecordedRequest& request);
    Reply reauth(const RecordedRequest& request);
    Reply reauthCode(const RecordedRequest& request);
    Reply reauthProviderSession(const RecordedRequest& request);
    Reply createRequest(const RecordedRequest& request);
    Reply currentRequest(const RecordedRequest& request);
    Reply cancelRequest(const RecordedRequest& request);

    Reply issueProof(const QString& userId, const QString& method);
    QString issueChallenge(const QString& userId, const QString& email);
    bool takeChallenge(const nlohmann::json& body, const QString& userId);
    nlohmann::json requestReply(const Request& request) const;
    Reply cancellationUnavailable() const;
    QString nextId(const char* prefix);

    AuthEndpoints& m_auth;
    QHash<QString, QString> m_capabilities; // capability -> user id
    QHash<QString, QString> m_noticeStates; // user id -> state
    QHash<QString, Challenge> m_challenges; // challenge id -> challenge
    QHash<QString, QString> m_proofs;       // proof -> user id
    QHash<QString, Request> m_requests;     // user id -> latest request
    QHash<QString, Reply> m_replies;        // user + idempotency key -> first reply
    QString m_lastCode;
    int m_counter = 0;
};

} // namespace fakeservice
