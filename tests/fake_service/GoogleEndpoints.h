#pragma once

#include "tests/fake_service/AuthEndpoints.h"
#include "tests/fake_service/FakeService.h"

#include <QHash>

#include <optional>

namespace fakeservice {

// Desktop Google sign-in: the start of a transaction, the authorization page (which stands in
// for Google and redirects the browser to the app's loopback address), and the exchange of the
// code for a session of AuthEndpoints. The code verifier must match the challenge (S256).
class GoogleEndpoints {
public:
    static inline const QString kAuthorizePath = QStringLiteral("/auth/desktop/google/authorize");

    struct Transaction {
        QString id;
        QString loopbackUri;
        QString clientState;
        QString serviceState;
        QString codeChallenge;
        QString deviceId;
        QString code;
        bool exchanged = false;
    };

    GoogleEndpoints(FakeService& service, AuthEndpoints& auth);

    // The Google account that every authorization page signs in.
    AuthEndpoints::Account account{QStringLiteral("google-user-1"),
                                   QStringLiteral("grace@example.test"),
                                   QStringLiteral("google-only-account"), QStringLiteral("Grace")};
    // When set, the authorization page redirects with this "error" instead of a code.
    std::optional<QString> redirectError;

    const QHash<QString, Transaction>& transactions() const { return m_transactions; }

private:
    Reply start(const RecordedRequest& request);
    Reply authorize(const RecordedRequest& request);
    Reply exchange(const RecordedRequest& request);

    FakeService& m_service;
    AuthEndpoints& m_auth;
    QHash<QString, Transaction> m_transactions;
    int m_counter = 0;
};

} // namespace fakeservice
