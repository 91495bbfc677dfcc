#pragma once

#include "app/models/account/AccountDeletionEmailOtpChallenge.h"
#include "app/models/account/AccountDeletionMode.h"
#include "app/models/account/AccountDeletionNoticeState.h"
#include "app/models/account/AccountDeletionReauth.h"
#include "app/models/account/AccountDeletionRequestResult.h"
#include "app/models/account/ProcessingConsentRecord.h"
#include "app/models/account/ProcessingConsentRequirement.h"
#include "app/models/account/RealtimeLeaseHandle.h"
#include "app/models/account/UserProfile.h"
#include "app/services/AccountHttp.h"

#include <QCoroTask>

#include <memory>
#include <optional>

// The client of the service's account API: the realtime lease, processing consents, the
// profile, deletion notices, recovery of a deactivated account, and account deletion. Every
// failure of the service reaches the caller as an AccountApiException; malformed replies as
// toolkit::FormatError. Once the service says account deletion is switched off, every
// deletion call fails at once for the rest of the run.
class AccountService {
public:
    static constexpr int kMinimumCapabilityLength = 43;

    explicit AccountService(AccountServiceDependencies deps);

    bool deletionDisabled() const { return m_http->deletionDisabled(); }

    // Realtime lease.
    QCoro::Task<RealtimeLeaseHandle> acquireRealtimeLease(bool confirmedTakeover, QString deviceId,
                                                          QString sessionId);
    QCoro::Task<RealtimeLeaseHandle> heartbeatRealtimeLease(RealtimeLeaseHandle handle);
    QCoro::Task<void> releaseRealtimeLease(RealtimeLeaseHandle handle);

    // Processing consent.
    QCoro::Task<ProcessingConsentRequirement>
    getProcessingConsentRequirement(ProcessingPurpose purpose);
    QCoro::Task<ProcessingConsentRecord>
    recordProcessingConsent(ProcessingConsentDecision decision,
                            ProcessingConsentRequirement requirement);

    // Profile: any status but 200 fails with a plain std::runtime_error.
    QCoro::Task<UserProfile> getUserProfile();

    // Deletion notices and recovery (no token for the status and the recovery calls).
    QCoro::Task<QString> registerDeletionNoticeCapability();
    QCoro::Task<std::optional<AccountDeletionNoticeState>> getDeletionNoticeStatus();
    QCoro::Task<AccountDeletionEmailOtpChallenge> requestRecoveryEmailOtp(QString email);
    QCoro::Task<bool> recoverAccountDeletion(QString email, QString password);
    QCoro::Task<bool> recoverAccountDeletionWithEmailOtp(AccountDeletionEmailOtpChallenge challenge,
                                                         QString code, QString email);

    // Re-authentication and deletion requests.
    QCoro::Task<AccountDeletionReauth> reauthenticateForAccountDeletion(QString password);
    QCoro::Task<AccountDeletionEmailOtpChallenge> requestAccountDeletionEmailOtp();
    QCoro::Task<AccountDeletionReauth>
    reauthenticateForAccountDeletionWithEmailOtp(AccountDeletionEmailOtpChallenge challenge,
                                                 QString code);
    QCoro::Task<AccountDeletionReauth> reauthenticateForAccountDeletionWithProviderSession();
    QCoro::Task<AccountDeletionRequestResult>
    createAccountDeletionRequest(AccountDeletionMode mode, AccountDeletionReauth reauth);
    QCoro::Task<std::optional<AccountDeletionRequestResult>> getActiveAccountDeletionRequest();
    QCoro::Task<AccountDeletionRequestResult> cancelAccountDeletionRequest();

private:
    std::shared_ptr<AccountHttp> m_http;
};
