#pragma once

#include <QCoroTask>
#include <QString>

// Ends the external (federated) sign-in of a login type when the user signs out.
class FederatedAuthSessionManager {
public:
    virtual ~FederatedAuthSessionManager() = default;
    virtual QCoro::Task<void> signOut(QString loginType) = 0;
};
