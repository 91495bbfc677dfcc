#pragma once

#include "tests/fake_service/AuthEndpoints.h"

#include <QHash>
#include <QStringList>

namespace fakeservice {

// Processing consents: the current requirement of each purpose and the decisions each account
// recorded. A grant of the current policy makes the requirement carry its consent id; a
// withdrawal of that id clears it. Recording needs an idempotency key; a repeated key answers
// the first reply again without recording twice.
class ConsentEndpoints {
public:
    struct Requirement {
        QString policyVersion = QStringLiteral("2026-01");
        QString policyUrl = QStringLiteral("https://orvanta.app/privacy/");
        QString providerSetVersion = QStringLiteral("providers-1");
        QString region = QStringLiteral("us");
        QStringList providers = {QStringLiteral("Speech Provider"),
                                 QStringLiteral("Translation Provider")};
    };
    struct Decision {
        QString userId;
        QString purpose;
        QString decision;
        QString consentId;
        QString locale;
    };

    ConsentEndpoints(FakeService& service, AuthEndpoints& auth);

    // Keyed by wire purpose ("realtime_audio", "ai_summary").
    QHash<QString, Requirement> requirements;

    const QList<Decision>& decisions() const { return m_decisions; }
    std::optional<QString> acceptedConsentId(const QString& userId, const QString& purpose) const;
    // As if the account had accepted before.
    void grant(const QString& userId, const QString& purpose);

private:
    Reply requirement(const RecordedRequest& request);
    Reply record(const RecordedRequest& request);
    Reply recordDecision(const QString& userId, const nlohmann::json& body);
    static QString acceptedKey(const QString& userId, const QString& purpose);

    AuthEndpoints& m_auth;
    QHash<QString, QString> m_accepted; // user + purpose -> consent id
    QHash<QString, Reply> m_replies;    // user + idempotency key -> first reply
    QList<Decision> m_decisions;
    int m_consentCounter = 0;
};

} // namespace fakeservice
