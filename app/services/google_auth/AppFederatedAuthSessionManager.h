#pragma once

#include "app/services/FederatedAuthSessionManager.h"

#include <memory>

class GoogleAuthNotifier;

// Ends an external sign-in on sign-out: a running Google sign-in is cancelled; other login
// types hold nothing outside this program.
class AppFederatedAuthSessionManager : public FederatedAuthSessionManager {
public:
    explicit AppFederatedAuthSessionManager(std::shared_ptr<GoogleAuthNotifier> google)
        : m_google(std::move(google)) {}

    QCoro::Task<void> signOut(QString loginType) override;

private:
    std::shared_ptr<GoogleAuthNotifier> m_google;
};
