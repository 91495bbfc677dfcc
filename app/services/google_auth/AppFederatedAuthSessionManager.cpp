/*
 * Passes a sign-out with login type "google" on to the notifier's cancelSignIn; other types, or no
 * notifier, finish without work.
 */
#include "app/services/google_auth/AppFederatedAuthSessionManager.h"

#include "app/services/google_auth/GoogleAuthNotifier.h"

QCoro::Task<void> AppFederatedAuthSessionManager::signOut(QString loginType) {
    if (loginType == QLatin1String("google") && m_google) {
        auto google = m_google;
        co_await google->cancelSignIn();
    }
}
