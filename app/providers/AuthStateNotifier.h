#pragma once

#include "app/core/network/HttpClient.h"
#include "app/core/time/Scheduler.h"
#include "app/models/AuthRecoveryNotice.h"
#include "app/models/AuthStatus.h"
#include "app/models/LocalDataCleanupResult.h"
#include "app/models/SessionCredentials.h"
#include "app/models/SessionExpiryWarning.h"
#include "app/services/AuthStorage.h"
#include "app/services/FederatedAuthSessionManager.h"
#include "toolkit/async/SerialChain.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/state/StateNotifier.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class GoogleAuthNotifier;

// Everything the sign-in state talks to, injected so tests can run it against a fake service,
// an in-memory keychain and virtual time.
struct AuthStateDependencies {
    std::shared_ptr<AuthStorage> storage;
    std::shared_ptr<HttpClient> httpClient;
    QString apiBaseUrl;
    std::shared_ptr<FederatedAuthSessionManager> federatedSessionManager;
    std::shared_ptr<GoogleAuthNotifier> googleAuth; // none: Google sign-in answers false
    std::function<Instant()> clock = &Iso8601::nowUtc;
    std::function<QCoro::Task<std::optional<QString>>()> appVersionLoader;
    std::function<QCoro::Task<QString>()> deviceIdLoader; // empty: the keychain's device id
    bool stableSessionsEnabled = true;
    std::shared_ptr<Scheduler> scheduler;
    std::chrono::milliseconds requestTimeout{15'000};
    std::chrono::milliseconds loginTimeout{15'000};
    std::chrono::milliseconds logoutTimeout{5'000};
    // Mirrors of the notice and the warning into their cells.
    std::function<void(AuthRecoveryNotice)> onRecoveryNotice;
    std::function<void(SessionExpiryWarning)> onExpiryWarning;
};

// The signed-in session in memory and where sign-in stands. Restores the stored session when
// made, refreshes tokens (once however many callers ask), signs in and out, and keeps every
// keychain write and clear on one serial chain. Late results of an older sign-in generation
// are dropped.
class AuthStateNotifier : public QObject, public toolkit::state::StateNotifier<AuthStatus> {
    Q_OBJECT
public:
    using IdentityCheck = std::function<bool()>;
    using SendFunction = std::function<QCoro::Task<HttpResponse>(QString accessToken)>;

    static constexpr auto kRefreshMargin = std::chrono::seconds(15);
    static constexpr auto kActivityThrottle = std::chrono::seconds(60);
    static constexpr int kMaxConfirmationRetries = 6;
    static constexpr int kMaxStablePersistAttempts = 6;
    static constexpr qint64 kFirstRetryDelaySeconds = 5;
    static constexpr qint64 kMaxRetryDelaySeconds = 300;

    explicit AuthStateNotifier(AuthStateDependencies dependencies, QObject* parent = nullptr);
    ~AuthStateNotifier() override;

    AuthRecoveryNotice recoveryNotice() const { return m_recoveryNotice; }
    SessionExpiryWarning expiryWarning() const { return m_expiryWarning; }
    const std::optional<QString>& userId() const { return m_userId; }
    const std::optional<QString>& userEmail() const { return m_userEmail; }
    const std::optional<QString>& userName() const { return m_userName; }
    const std::optional<QString>& userPhotoUrl() const { return m_userPhotoUrl; }
    const std::optional<QString>& loginType() const { return m_loginType; }
    qint64 generation() const { return m_generation; }
    bool isMounted() const { return m_mounted; }
    bool isCurrentGeneration(qint64 generation) const;
    toolkit::SharedFuture<void> initializationFuture() const { return m_initializationFuture; }
    const std::optional<SessionCredentials>& currentCredentials() const {
        return m_currentCredentials;
    }
    std::optional<Instant> nextConfirmationRetryAt() const { return m_nextConfirmationRetryAt; }
    bool hasPendingStableCredentials() const { return m_pendingStableCredentials.has_value(); }

    QCoro::Task<bool> login(QString email, QString password);
    QCoro::Task<bool> loginWithGoogle();
    QCoro::Task<void> cancelGoogleLogin();
    QCoro::Task<bool> loginWithApple();
    QCoro::Task<bool> logout();
    QCoro::Task<bool> retryLocalSignOut();
    QCoro::Task<bool> retryAuthentication();
    QCoro::Task<bool> refreshSession();
    QCoro::Task<std::optional<QString>> getValidAccessToken();
    QCoro::Task<HttpResponse> authenticatedRequest(SendFunction send);
    QCoro::Task<void> recordUserActivity();
    IdentityCheck captureLocalIdentityScope() const;

    // Signs out and runs `cleanup` (true: everything it removes is verified removed) in one
    // step of the storage chain. `onCleanupScope` receives the identity check that holds after
    // the sign-out.
    QCoro::Task<LocalDataCleanupResult>
    clearLocalData(std::function<QCoro::Task<bool>()> cleanup, IdentityCheck isCurrentScope,
                   std::function<void(IdentityCheck)> onCleanupScope = {});

    // Writes a newly signed-in session and makes it current (e-mail and Google sign-in).
    struct NewSession {
        qint64 generation = 0;
        QString accessToken;
        std::optional<qint64> expiresIn;
        QString logLabel; // "Email" or "Google"
        QString loginType;
        std::optional<Instant> refreshExpiresAt;
        std::optional<QString> refreshToken;
        std::optional<QString> sessionId;
        QString userEmail;
        QString userId;
        std::optional<QString> userName;
    };
    QCoro::Task<bool> persistAuthenticatedSession(NewSession session);
    QCoro::Task<void> bestEffortSignOutExternalSession(QString loginType);

    // The legacy refresh's idempotency key: 16 random bytes as 8-4-4-4-12 hex.
    static QString randomIdempotencyKey();
    static QString errorCode(const QByteArray& body);

    void dispose();

Q_SIGNALS:
    void stateChanged(AuthStatus previous, AuthStatus next);
    void recoveryNoticeChanged(AuthRecoveryNotice notice);
    void expiryWarningChanged(SessionExpiryWarning warning);

private:
    struct Scope;

    // Flows of restore, refresh and persistence.
    QCoro::Task<void> checkToken();
    void settleRestore(bool confirmed);
    QCoro::Task<bool> validateToken(QString accessToken, qint64 taken);
    QCoro::Task<bool> migrateLegacySession(QString token, qint64 taken);
    QCoro::Task<bool> reauthenticateWithGoogle();
    bool hasLiveSession() const;
    QCoro::Task<std::optional<QString>> chooseRefreshRoute(qint64 taken);
    QCoro::Task<bool> performRefresh(QString refreshToken, QString key, qint64 taken);
    QCoro::Task<bool> saveSessionResponse(nlohmann::json reply, qint64 taken);
    QCoro::Task<void> persistStableSession(qint64 taken);
    QCoro::Task<bool> prepareStableUpgrade(SessionCredentials record, qint64 taken);
    QCoro::Task<bool> expireSession();
    QCoro::Task<void> reportActivity(qint64 taken);
    QCoro::Task<bool> runManualRetry();
    QCoro::Task<void> runConfirmationRetry(qint64 taken);

    // Storage chain.
    enum class StoredSessionClear {
        cleared,
        blocked,    // could not be cleared; local storage is blocked
        superseded, // could not be cleared, and the generation had moved on: nothing blocked
    };
    QCoro::Task<void> clearStorageOrThrow();
    QCoro::Task<bool> clearSessionThenLocalData(qint64 taken,
                                                std::function<QCoro::Task<bool>()> cleanup,
                                                std::shared_ptr<bool> sessionCleared);
    toolkit::SharedFuture<void> clearStoredSession();
    QCoro::Task<StoredSessionClear> clearStoredSessionOrBlock(qint64 taken);
    // A write queued on the chain; undone when its generation ends while it is written.
    toolkit::SharedFuture<bool> enqueueWrite(qint64 taken, bool refuseAfterFailedClear,
                                             std::function<QCoro::Task<bool>()> write);
    toolkit::SharedFuture<bool> saveStoredSession(SessionCredentials credentials, qint64 taken);
    QCoro::Task<QString> resolveDeviceId();

    QCoro::Task<HttpResponse> send(QByteArray method, QString path, HttpHeaders headers,
                                   std::optional<QByteArray> body,
                                   std::chrono::milliseconds timeout);

    void setState(AuthStatus state);
    void onDisposed() override { dispose(); }
    void setRecoveryNotice(AuthRecoveryNotice notice);
    void setExpiryWarning(SessionExpiryWarning warning);
    void clearMemoryData();
    void signOutLocally(); // forgets the session in memory and shows the sign-in
    IdentityCheck blockLocalStorage(qint64 taken);
    void restoreSession(const SessionCredentials& credentials);
    void markPendingConfirmation();
    void resetConfirmationRetry();
    void cancelStablePersistence();
    void scheduleSessionExpiryWarning();
    void startUserChange(); // shared first step of sign-in and sign-out flows
    Instant now() const { return m_deps.clock(); }

    AuthStateDependencies m_deps;
    bool m_mounted = true;
    AuthRecoveryNotice m_recoveryNotice = AuthRecoveryNotice::none;
    SessionExpiryWarning m_expiryWarning = SessionExpiryWarning::none;
    toolkit::SharedFuture<void> m_initializationFuture;

    std::optional<QString> m_accessToken;
    std::optional<QString> m_userId;
    std::optional<QString> m_userEmail;
    std::optional<QString> m_userName;
    std::optional<QString> m_userPhotoUrl;
    std::optional<QString> m_loginType;
    std::optional<QString> m_refreshToken;
    std::optional<QString> m_sessionId;
    std::optional<Instant> m_accessExpiresAt;
    std::optional<Instant> m_refreshExpiresAt;
    std::optional<toolkit::SharedFuture<bool>> m_refreshInFlight;
    std::optional<QString> m_refreshIdempotencyKey;
    std::optional<SessionCredentials> m_currentCredentials;
    std::optional<SessionCredentials> m_persistedCredentials;
    std::optional<SessionCredentials> m_pendingStableCredentials;
    std::unique_ptr<ScheduledCall> m_stablePersistTimer;
    qint64 m_stablePersistAttempts = 0;
    std::optional<Instant> m_lastActivityReportAt;
    std::optional<toolkit::SharedFuture<void>> m_activityReportInFlight;
    std::unique_ptr<ScheduledCall> m_expiryWarningTimer;
    std::unique_ptr<ScheduledCall> m_confirmationRetryTimer;
    qint64 m_confirmationRetryDelay = kFirstRetryDelaySeconds;
    bool m_confirmationRetryRunning = false;
    qint64 m_confirmationRetryAttempts = 0;
    std::optional<Instant> m_nextConfirmationRetryAt;
    std::optional<toolkit::SharedFuture<bool>> m_manualRetryInFlight;
    qint64 m_generation = 0;
    // Google attempts started or cancelled; a re-authentication over a live session is
    // neutralised by this count, not by the session's generation.
    qint64 m_googleAttempt = 0;
    bool m_googleReauthRunning = false;
    bool m_storageClearFailed = false;
    // Set while the last restore found the keychain missing or locked; the pending page then
    // says so instead of blaming the network.
    std::optional<AuthRecoveryNotice> m_keychainNotice;
    toolkit::SerialChain m_storageChain;
};
