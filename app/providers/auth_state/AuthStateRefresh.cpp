/*
 * Renews the session through a shared flight: refreshSession applies the gates and starts or joins
 * it, performRefresh sends the request, and chooseRefreshRoute picks the path. Each await is
 * followed by a generation check, so a reply that arrives after a sign-out or sign-in changes
 * nothing. A final refusal expires the session, while an uncertain outcome leaves it pending
 * confirmation with its tokens kept for another try.
 */
#include "app/providers/auth_state/AuthStateScope.h"

#include "app/providers/auth_state/AuthReplyFields.h"
#include "toolkit/core/BoundedJson.h"
#include "toolkit/core/Errors.h"

#include <sodium.h>

using namespace authstate;

// Token refresh: one flight however many callers ask, by the rotating or the stable route.

QString AuthStateNotifier::randomIdempotencyKey() {
    // sodium_init returns 1 when the library is already set up, so only a negative value is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0) {
        throw toolkit::StateError(QStringLiteral("Secure random source unavailable"));
    }
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    const QString hex =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
    // Sixteen bytes give 32 hex digits, cut into groups of 8, 4, 4, 4 and 12, which makes 36
    // characters with the hyphens.
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
           QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

QCoro::Task<bool> AuthStateNotifier::refreshSession() {
    if (state() == AuthStatus::localStorageBlocked) {
        co_return false;
    }
    if (!m_refreshToken || m_refreshToken->isEmpty()) {
        co_return false;
    }
    // Joining comes before the retry limits below, so a caller can share a flight that it would
    // not be allowed to start. The future is copied because the member may be reset while this
    // caller waits.
    if (m_refreshInFlight) {
        auto running = *m_refreshInFlight;
        co_return co_await running;
    }
    if (m_nextConfirmationRetryAt && *m_nextConfirmationRetryAt > now()) {
        co_return false;
    }
    // Once the attempts are used up, a new flight may start only while m_confirmationRetryRunning
    // is set.
    if (m_confirmationRetryAttempts >= kMaxConfirmationRetries && !m_confirmationRetryRunning) {
        co_return false;
    }
    // The key outlives a failed attempt. If a rotating refresh times out, the next one sends the
    // same key, so the service can recognise the repeat.
    if (!m_refreshIdempotencyKey) {
        m_refreshIdempotencyKey = randomIdempotencyKey();
    }
    const qint64 taken = m_generation;
    QPointer<AuthStateNotifier> self(this);
    // The refresh starts on a later turn, after the caller's current step.
    auto deferred = [](QPointer<AuthStateNotifier> self, QString refreshToken, QString key,
                       qint64 taken) -> QCoro::Task<bool> {
        // Waiting a turn also lets m_refreshInFlight be set before performRefresh runs, so callers
        // in between join this flight. The values are parameters, not captures, so the coroutine
        // frame owns them after the lambda is gone.
        co_await nextTurn();
        if (!self) {
            co_return false;
        }
        co_return co_await self->performRefresh(refreshToken, key, taken);
    };
    auto future = toolkit::SharedFuture<bool>::fromTask(
        deferred(self, *m_refreshToken, *m_refreshIdempotencyKey, taken));
    m_refreshInFlight = future;
    future.then(this, [self, future] {
        // Forget the flight only if it is still this one (a sign-out may have replaced it).
        if (self && self->m_refreshInFlight && self->m_refreshInFlight->isFinished()) {
            self->m_refreshInFlight.reset();
        }
    });
    co_return co_await future;
}

namespace {

const QString kStableRefreshPath = QStringLiteral("/auth/session/stable/refresh");
const QString kStableUpgradePath = QStringLiteral("/auth/session/stable/upgrade");
const QString kRotatingRefreshPath = QStringLiteral("/auth/refresh");

// Anything but a 200 reply holding an object whose session_mode is exactly stable_v2 counts as no
// offer.
bool offersStableSessions(const HttpResponse& capability) {
    if (capability.statusCode != 200) {
        return false;
    }
    const auto reply = toolkit::BoundedJson::parse(capability.body);
    return reply.is_object() && reply.contains("session_mode") &&
           reply["session_mode"] == "stable_v2";
}

} // namespace

// Where this refresh goes: the stable refresh, the stable upgrade (once the upgrade is marked
// as prepared), or the rotating refresh. Nothing when the refresh must stop here.
QCoro::Task<std::optional<QString>> AuthStateNotifier::chooseRefreshRoute(qint64 taken) {
    const Scope scope{this, taken};
    const auto record = m_currentCredentials;
    if (record && record->sessionMode() == SessionCredentials::kStableV2) {
        co_return kStableRefreshPath;
    }
    // Without a credentials record there is nothing to upgrade, so a session known only by its
    // tokens keeps to the rotating route.
    if (!record || !m_deps.stableSessionsEnabled) {
        co_return kRotatingRefreshPath;
    }
    auto storage = m_deps.storage;
    const bool upgradePending = co_await storage->hasStableUpgradePending(*record);
    if (!scope.current()) {
        co_return std::nullopt;
    }
    // An upgrade already pending is taken up again directly, without asking for the capability or
    // preparing a second time.
    if (upgradePending) {
        co_return kStableUpgradePath;
    }
    const HttpResponse capability =
        co_await send(kGet, QStringLiteral("/auth/session/stable/capabilities"), HttpHeaders(),
                      std::nullopt, m_deps.requestTimeout);
    if (!scope.current()) {
        co_return std::nullopt;
    }
    // 404 and 405 mean that the service has no such endpoint, so rotating is the right route.
    // Another unsuitable answer, such as 503, does not settle which mode applies, so the refresh
    // stops and stays pending.
    if (capability.statusCode == 404 || capability.statusCode == 405) {
        co_return kRotatingRefreshPath;
    }
    if (!offersStableSessions(capability)) {
        markPendingConfirmation();
        co_return std::nullopt;
    }
    const bool prepared = co_await prepareStableUpgrade(*record, taken);
    if (!scope.current()) {
        co_return std::nullopt;
    }
    if (!prepared) {
        markPendingConfirmation();
        co_return std::nullopt;
    }
    co_return kStableUpgradePath;
}

// Returns true only when the new session was saved and the generation still holds. Failures come
// back as false, with the state already set where this generation is still current.
QCoro::Task<bool> AuthStateNotifier::performRefresh(QString refreshToken, QString key,
                                                    qint64 taken) {
    Scope scope{this, taken};
    if (!scope.current()) {
        co_return false;
    }
    setState(AuthStatus::refreshing);
    std::exception_ptr failure;
    try {
        const auto path = co_await chooseRefreshRoute(taken);
        // When no path comes back in a current scope, chooseRefreshRoute has already marked the
        // session as pending confirmation.
        if (!path || !scope.current()) {
            co_return false;
        }
        nlohmann::ordered_json body;
        body["refresh_token"] = utf8(refreshToken);
        const bool stable = *path != kRotatingRefreshPath;
        // Only the rotating route carries the idempotency key; both stable routes send the refresh
        // token alone.
        if (!stable) {
            body["idempotency_key"] = utf8(key);
        }
        const HttpResponse response =
            co_await send(kPost, *path, jsonHeaders(), jsonBody(body), m_deps.requestTimeout);
        if (!scope.current()) {
            co_return false;
        }
        if (response.statusCode != 200) {
            const QString code = errorCode(response.body);
            // A 401 ends the session whatever its body says, and a final refusal code ends it
            // under other statuses too. A plain 500 does neither and leaves the session pending.
            if (response.statusCode == 401 || kFinalRefusalCodes.contains(code)) {
                co_return co_await expireSession();
            }
            markPendingConfirmation();
            co_return false;
        }
        const auto reply = decodeObject(response.body);
        // A stable reply must carry on the very session this refresh was made for.
        if (stable && (stringField(reply, "session_mode") != SessionCredentials::kStableV2 ||
                       stringField(reply, "refresh_token") != refreshToken || !m_sessionId ||
                       stringField(reply, "session_id") != m_sessionId)) {
            markPendingConfirmation();
            co_return false;
        }
        const bool saved = co_await saveSessionResponse(reply, taken);
        if (!scope.current()) {
            co_return false;
        }
        if (saved) {
            m_refreshIdempotencyKey.reset();
        } else {
            markPendingConfirmation();
        }
        co_return saved;
    } catch (...) {
        failure = std::current_exception();
    }
    // Blocked storage must keep its own state, so this check comes before the session is marked as
    // pending.
    if (scope.blockOnClearFailure(failure) || !scope.current()) {
        co_return false;
    }
    // Network failures are left out of the log but still count as unconfirmed.
    if (!isNetworkFailure(failure)) {
        qCWarning(lcAuthService).noquote()
            << QStringLiteral("刷新会话失败: ") + failureTypeName(failure);
    }
    markPendingConfirmation();
    co_return false;
}
