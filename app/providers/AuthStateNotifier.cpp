#include "app/providers/AuthStateNotifier.h"

#include "app/config/AppConfig.h"
#include "app/services/AuthStorageClearException.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/core/Errors.h"
#include "toolkit/plugins/preferences/Preferences.h"
#include "toolkit/plugins/secure_storage/SecureStorage.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <sodium.h>

#include <cmath>
#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcAuthService, "AuthService")

namespace {

using namespace std::chrono_literals;

const QString kEmail = QStringLiteral("email");
// Far enough for any real expiry, small enough that microseconds never overflow.
constexpr double kMaxSeconds = 253402300799.0; // 9999-12-31T23:59:59Z
const QStringList kFinalRefusalCodes = {
    QStringLiteral("SESSION_EXPIRED"), QStringLiteral("SESSION_REVOKED"),
    QStringLiteral("REFRESH_TOKEN_INVALID"), QStringLiteral("REFRESH_TOKEN_REUSED")};

std::string utf8(const QString& text) {
    return text.toStdString();
}

// A field's value: nothing when absent or null; a format error when it is not of the type
// `isType` accepts.
template <typename IsType>
const nlohmann::json* typedField(const nlohmann::json& object, const char* key, IsType isType) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    if (!isType(*it)) {
        throw toolkit::FormatError(
            QStringLiteral("Field \"%1\" has the wrong type").arg(QString::fromLatin1(key)));
    }
    return &*it;
}

// A string field: nothing when absent or null; a format error for another JSON type.
std::optional<QString> stringField(const nlohmann::json& object, const char* key) {
    const auto* field = typedField(object, key, [](const auto& v) { return v.is_string(); });
    if (!field) {
        return std::nullopt;
    }
    return QString::fromStdString(field->get<std::string>());
}

// A number of seconds, checked before it is narrowed.
std::optional<double> secondsField(const nlohmann::json& object, const char* key) {
    const auto* field = typedField(object, key, [](const auto& v) { return v.is_number(); });
    if (!field) {
        return std::nullopt;
    }
    const double value = field->get<double>();
    if (!std::isfinite(value) || std::fabs(value) > kMaxSeconds) {
        throw toolkit::FormatError(
            QStringLiteral("Field \"%1\" is out of range").arg(QString::fromLatin1(key)));
    }
    return value;
}

nlohmann::json decodeObject(const QByteArray& body) {
    auto json =
        nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throw toolkit::FormatError(QStringLiteral("Reply is not a JSON object"));
    }
    return json;
}

QByteArray jsonBody(const nlohmann::ordered_json& json) {
    return QByteArray::fromStdString(json.dump());
}

// The "exp" of a three-part token's payload; nothing when the payload is not valid.
std::optional<Instant> tokenExpiry(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    QByteArray payload = parts.at(1).toLatin1();
    for (const char c : payload) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) {
            return std::nullopt;
        }
    }
    if (payload.size() % 4 == 1) {
        return std::nullopt;
    }
    while (payload.size() % 4 != 0) {
        payload.append('=');
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(*decoded);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    const auto json = nlohmann::json::parse(utf8(text), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    const auto exp = json.find("exp");
    if (exp == json.end() || !exp->is_number()) {
        return std::nullopt;
    }
    const double seconds = exp->get<double>();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds) {
        return std::nullopt;
    }
    return Iso8601::fromMicroseconds(static_cast<qint64>(std::floor(seconds * 1e6)));
}

QString failureTypeName(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const toolkit::FormatError&) {
        return QStringLiteral("FormatError");
    } catch (const toolkit::StateError&) {
        return QStringLiteral("StateError");
    } catch (const toolkit::TimeoutError&) {
        return QStringLiteral("TimeoutError");
    } catch (const NetworkError&) {
        return QStringLiteral("NetworkError");
    } catch (const toolkit::SecureStorageError&) {
        return QStringLiteral("SecureStorageError");
    } catch (const toolkit::PreferencesError&) {
        return QStringLiteral("PreferencesError");
    } catch (const nlohmann::json::exception&) {
        return QStringLiteral("FormatError");
    } catch (const std::exception&) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("UnknownError");
    }
}

template <typename Error> bool failureIs(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isNetworkFailure(const std::exception_ptr& failure) {
    return failureIs<NetworkError>(failure) || failureIs<toolkit::TimeoutError>(failure);
}

bool isStorageClearFailure(const std::exception_ptr& failure) {
    return failureIs<AuthStorageClearException>(failure);
}

// Only our own error types carry messages that are known to hold no secret.
QString describeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkError& e) {
        return QStringLiteral("NetworkError: ") + QString::fromUtf8(e.what());
    } catch (const toolkit::TimeoutError& e) {
        return QStringLiteral("TimeoutError: ") + QString::fromUtf8(e.what());
    } catch (const toolkit::FormatError& e) {
        return QStringLiteral("FormatError: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return failureTypeName(failure);
    }
}

// Sets `current` to `next` and tells the mirror; false when nothing changed.
template <typename T>
bool replaceMirrored(T& current, T next, const std::function<void(T)>& mirror) {
    if (next == current) {
        return false;
    }
    current = next;
    if (mirror) {
        mirror(next);
    }
    return true;
}

// Resumes on a later turn of the event loop.
toolkit::SharedFuture<void> nextTurn() {
    toolkit::Promise<void> promise;
    QTimer::singleShot(0, [promise]() mutable { promise.setValue(); });
    return promise.future();
}

template <typename T> QCoro::Task<T> answer(T value) {
    co_return value;
}

// Headers are built outside co_await expressions (GCC 12 mishandles array temporaries there).
const QByteArray kGet = QByteArrayLiteral("GET");
const QByteArray kPost = QByteArrayLiteral("POST");

HttpHeaders jsonHeaders() {
    return {{QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")}};
}

HttpHeaders loginHeaders() {
    return {
        {QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json; charset=UTF-8")}};
}

HttpHeaders bearerHeaders(const QString& token) {
    return {{QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
}

HttpHeaders profileHeaders(const QString& token) {
    auto headers = bearerHeaders(token);
    headers.append(jsonHeaders());
    return headers;
}

} // namespace

struct AuthStateNotifier::Scope {
    QPointer<AuthStateNotifier> self;
    qint64 taken;
    bool current() const { return self && self->isCurrentGeneration(taken); }
    // Whether `failure` is a stored session that could not be cleared; if so, local storage is
    // blocked (while this generation holds).
    bool blockOnClearFailure(const std::exception_ptr& failure) const {
        if (!failure || !isStorageClearFailure(failure)) {
            return false;
        }
        if (self) {
            self->blockLocalStorage(taken);
        }
        return true;
    }
};

AuthStateNotifier::AuthStateNotifier(AuthStateDependencies dependencies, QObject* parent)
    : QObject(parent)
    , toolkit::state::StateNotifier<AuthStatus>(AuthStatus::unknown)
    , m_deps(std::move(dependencies)) {
    if (!m_deps.scheduler) {
        m_deps.scheduler = std::make_shared<QtScheduler>(m_deps.clock);
    }
    qCInfo(lcAuthService).noquote() << QStringLiteral("🚀 AuthStateNotifier 构造函数被调用！");
    m_initializationFuture = toolkit::SharedFuture<void>::fromTask(checkToken());
}

AuthStateNotifier::~AuthStateNotifier() {
    dispose();
}

bool AuthStateNotifier::isCurrentGeneration(qint64 generation) const {
    return m_mounted && m_generation == generation;
}

void AuthStateNotifier::dispose() {
    m_stablePersistTimer.reset();
    m_expiryWarningTimer.reset();
    m_confirmationRetryTimer.reset();
    m_mounted = false;
}

void AuthStateNotifier::setState(AuthStatus state) {
    if (!m_mounted || state == this->state()) {
        return;
    }
    const AuthStatus previous = this->state();
    toolkit::state::StateNotifier<AuthStatus>::setState(state);
    Q_EMIT stateChanged(previous, state);
}

void AuthStateNotifier::setRecoveryNotice(AuthRecoveryNotice notice) {
    if (m_mounted && replaceMirrored(m_recoveryNotice, notice, m_deps.onRecoveryNotice)) {
        Q_EMIT recoveryNoticeChanged(notice);
    }
}

void AuthStateNotifier::setExpiryWarning(SessionExpiryWarning warning) {
    if (m_mounted && replaceMirrored(m_expiryWarning, warning, m_deps.onExpiryWarning)) {
        Q_EMIT expiryWarningChanged(warning);
    }
}

// ---- shared mechanisms ----

void AuthStateNotifier::clearMemoryData() {
    cancelStablePersistence();
    ++m_generation;
    m_refreshInFlight.reset();
    m_expiryWarningTimer.reset();
    resetConfirmationRetry();
    setExpiryWarning(SessionExpiryWarning::none);
    m_currentCredentials.reset();
    m_persistedCredentials.reset();
    m_pendingStableCredentials.reset();
    m_stablePersistTimer.reset();
    m_stablePersistAttempts = 0;
    m_lastActivityReportAt.reset();
    m_activityReportInFlight.reset();
    m_accessToken.reset();
    m_userId.reset();
    m_userEmail.reset();
    m_userName.reset();
    m_userPhotoUrl.reset();
    m_loginType.reset();
    m_refreshToken.reset();
    m_refreshIdempotencyKey.reset();
    m_sessionId.reset();
    m_accessExpiresAt.reset();
    m_refreshExpiresAt.reset();
}

AuthStateNotifier::IdentityCheck AuthStateNotifier::blockLocalStorage(qint64 taken) {
    if (!isCurrentGeneration(taken)) {
        return {};
    }
    clearMemoryData();
    IdentityCheck check = captureLocalIdentityScope();
    setRecoveryNotice(AuthRecoveryNotice::localSignOutIncomplete);
    setState(AuthStatus::localStorageBlocked);
    return check;
}

void AuthStateNotifier::restoreSession(const SessionCredentials& credentials) {
    m_currentCredentials = credentials;
    m_accessToken = credentials.accessToken();
    m_refreshToken = credentials.refreshToken();
    m_sessionId = credentials.sessionId();
    m_userId = credentials.userId();
    m_userEmail = credentials.userEmail();
    m_loginType = credentials.loginType();
    m_userName = credentials.userName();
    m_userPhotoUrl = credentials.userPhotoUrl();
    m_accessExpiresAt = credentials.accessExpiresAt();
    m_refreshExpiresAt = credentials.refreshExpiresAt();
    scheduleSessionExpiryWarning();
}

QCoro::Task<QString> AuthStateNotifier::resolveDeviceId() {
    if (m_deps.deviceIdLoader) {
        co_return co_await m_deps.deviceIdLoader();
    }
    auto storage = m_deps.storage;
    co_return co_await storage->getOrCreateDeviceId();
}

void AuthStateNotifier::cancelStablePersistence() {
    m_pendingStableCredentials.reset();
    m_stablePersistTimer.reset();
    m_stablePersistAttempts = 0;
    m_lastActivityReportAt.reset();
    m_activityReportInFlight.reset();
}

void AuthStateNotifier::startUserChange() {
    cancelStablePersistence();
    ++m_generation;
    m_refreshInFlight.reset();
    resetConfirmationRetry();
}

void AuthStateNotifier::markPendingConfirmation() {
    if (state() == AuthStatus::localStorageBlocked || !m_mounted) {
        return;
    }
    setState(AuthStatus::pendingConfirmation);
    if (m_confirmationRetryTimer || m_confirmationRetryRunning) {
        return;
    }
    if (m_confirmationRetryAttempts >= kMaxConfirmationRetries) {
        setRecoveryNotice(AuthRecoveryNotice::retryLimitReached);
        return;
    }
    setRecoveryNotice(AuthRecoveryNotice::temporaryFailure);
    const std::chrono::seconds delay(m_confirmationRetryDelay);
    m_nextConfirmationRetryAt = now() + delay;
    const qint64 taken = m_generation;
    m_confirmationRetryTimer = m_deps.scheduler->schedule(delay, [this, taken] {
        toolkit::SharedFuture<void>::fromTask(runConfirmationRetry(taken));
    });
}

QCoro::Task<void> AuthStateNotifier::runConfirmationRetry(qint64 taken) {
    Scope scope{this, taken};
    if (!scope.current()) {
        co_return;
    }
    m_confirmationRetryTimer.reset();
    if (state() != AuthStatus::pendingConfirmation) {
        co_return;
    }
    m_nextConfirmationRetryAt.reset();
    ++m_confirmationRetryAttempts;
    m_confirmationRetryRunning = true;
    bool failed = false;
    try {
        if (m_refreshToken && !m_refreshToken->isEmpty()) {
            co_await refreshSession();
        } else {
            co_await checkToken();
        }
    } catch (...) {
        failed = true;
    }
    if (scope.current()) {
        m_confirmationRetryRunning = false;
    }
    if (failed || !scope.current()) {
        co_return;
    }
    if (state() == AuthStatus::pendingConfirmation) {
        m_confirmationRetryDelay = std::clamp(m_confirmationRetryDelay * 2, kFirstRetryDelaySeconds,
                                              kMaxRetryDelaySeconds);
        markPendingConfirmation();
    } else if (state() == AuthStatus::authenticated) {
        resetConfirmationRetry();
    }
}

void AuthStateNotifier::resetConfirmationRetry() {
    m_confirmationRetryTimer.reset();
    m_confirmationRetryDelay = kFirstRetryDelaySeconds;
    m_confirmationRetryRunning = false;
    m_confirmationRetryAttempts = 0;
    m_nextConfirmationRetryAt.reset();
    setRecoveryNotice(AuthRecoveryNotice::none);
}

QCoro::Task<bool> AuthStateNotifier::retryAuthentication() {
    if (m_manualRetryInFlight) {
        auto running = *m_manualRetryInFlight;
        co_return co_await running;
    }
    if (m_confirmationRetryAttempts > 5 && !m_confirmationRetryTimer) {
        resetConfirmationRetry();
    }
    auto future = toolkit::SharedFuture<bool>::fromTask(runManualRetry());
    if (!future.isFinished()) {
        m_manualRetryInFlight = future;
        QPointer<AuthStateNotifier> self(this);
        future.then(this, [self] {
            if (self) {
                self->m_manualRetryInFlight.reset();
            }
        });
    }
    co_return co_await future;
}

QCoro::Task<bool> AuthStateNotifier::runManualRetry() {
    QPointer<AuthStateNotifier> self(this);
    if (state() == AuthStatus::localStorageBlocked) {
        co_return false;
    }
    if (m_nextConfirmationRetryAt && *m_nextConfirmationRetryAt > now()) {
        co_return false;
    }
    if (m_pendingStableCredentials && m_currentCredentials &&
        m_currentCredentials->sessionMode() == SessionCredentials::kStableV2) {
        m_stablePersistAttempts = 0;
        co_await persistStableSession(m_generation);
        if (!self) {
            co_return false;
        }
        if (m_accessToken) {
            co_return co_await refreshSession();
        }
    }
    co_await checkToken();
    co_return self&& state() == AuthStatus::authenticated;
}

void AuthStateNotifier::scheduleSessionExpiryWarning() {
    m_expiryWarningTimer.reset();
    setExpiryWarning(SessionExpiryWarning::none);
    if (!m_refreshExpiresAt || !m_mounted) {
        return;
    }
    const auto remaining = *m_refreshExpiresAt - now();
    if (remaining <= 0us) {
        return;
    }
    if (remaining <= std::chrono::minutes(15)) {
        setExpiryWarning(SessionExpiryWarning::withinFifteenMinutes);
        return;
    }
    std::chrono::microseconds delay;
    if (remaining > std::chrono::hours(24)) {
        delay = remaining - std::chrono::hours(24);
    } else {
        setExpiryWarning(SessionExpiryWarning::withinOneDay);
        delay = remaining - std::chrono::minutes(15);
    }
    m_expiryWarningTimer =
        m_deps.scheduler->schedule(delay, [this] { scheduleSessionExpiryWarning(); });
}

AuthStateNotifier::IdentityCheck AuthStateNotifier::captureLocalIdentityScope() const {
    QPointer<const AuthStateNotifier> self(this);
    const qint64 generation = m_generation;
    const std::optional<QString> userId = m_userId;
    return [self, generation, userId] {
        return self && self->m_mounted && self->m_generation == generation &&
               self->m_userId == userId;
    };
}

// ---- storage chain ----

QCoro::Task<void> AuthStateNotifier::clearStorageOrThrow() {
    QPointer<AuthStateNotifier> self(this);
    auto storage = m_deps.storage;
    bool cleared = false;
    try {
        cleared = co_await storage->clearLoginInfo();
    } catch (...) {
        cleared = false;
    }
    if (self) {
        self->m_storageClearFailed = !cleared;
    }
    if (!cleared) {
        throw AuthStorageClearException();
    }
}

toolkit::SharedFuture<void> AuthStateNotifier::clearStoredSession() {
    QPointer<AuthStateNotifier> self(this);
    auto storage = m_deps.storage;
    return m_storageChain.enqueue<void>([self, storage]() -> QCoro::Task<void> {
        if (self) {
            return self->clearStorageOrThrow();
        }
        return [](std::shared_ptr<AuthStorage> s) -> QCoro::Task<void> {
            if (!co_await s->clearLoginInfo()) {
                throw AuthStorageClearException();
            }
        }(storage);
    });
}

QCoro::Task<AuthStateNotifier::StoredSessionClear>
AuthStateNotifier::clearStoredSessionOrBlock(qint64 taken) {
    const Scope scope{this, taken};
    std::exception_ptr failure;
    try {
        co_await clearStoredSession();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return StoredSessionClear::cleared;
    }
    if (!isStorageClearFailure(failure)) {
        std::rethrow_exception(failure);
    }
    if (!scope.current()) {
        co_return StoredSessionClear::superseded;
    }
    blockLocalStorage(taken);
    co_return StoredSessionClear::blocked;
}

namespace {

// One write of the sign-in state's storage chain; undone by a clear when its generation ended
// while it was being written.
QCoro::Task<bool> chainedWrite(QPointer<AuthStateNotifier> self,
                               std::shared_ptr<AuthStorage> storage, qint64 taken, bool clearFailed,
                               std::function<QCoro::Task<bool>()> write,
                               std::function<QCoro::Task<void>()> clear) {
    const auto current = [&] { return self && self->isCurrentGeneration(taken); };
    if (!current()) {
        co_return false;
    }
    if (clearFailed) {
        throw AuthStorageClearException();
    }
    if (co_await storage->isSessionRestoreBlocked()) {
        throw AuthStorageClearException();
    }
    if (!current()) {
        co_return false;
    }
    const bool written = co_await write();
    if (current()) {
        co_return written;
    }
    co_await clear();
    co_return false;
}

} // namespace

toolkit::SharedFuture<bool>
AuthStateNotifier::enqueueWrite(qint64 taken, bool refuseAfterFailedClear,
                                std::function<QCoro::Task<bool>()> write) {
    QPointer<AuthStateNotifier> self(this);
    auto storage = m_deps.storage;
    return m_storageChain.enqueue<bool>([self, storage, taken, refuseAfterFailedClear, write]() {
        if (!self) {
            return answer(false);
        }
        return chainedWrite(self, storage, taken,
                            refuseAfterFailedClear && self->m_storageClearFailed, write,
                            [self, storage]() -> QCoro::Task<void> {
                                if (self) {
                                    return self->clearStorageOrThrow();
                                }
                                return [](std::shared_ptr<AuthStorage> s) -> QCoro::Task<void> {
                                    co_await s->clearLoginInfo();
                                }(storage);
                            });
    });
}

toolkit::SharedFuture<bool> AuthStateNotifier::saveStoredSession(SessionCredentials credentials,
                                                                 qint64 taken) {
    auto storage = m_deps.storage;
    return enqueueWrite(taken, true,
                        [storage, credentials] { return storage->saveSession(credentials); });
}

QCoro::Task<bool> AuthStateNotifier::prepareStableUpgrade(SessionCredentials record, qint64 taken) {
    auto storage = m_deps.storage;
    auto future = enqueueWrite(taken, false,
                               [storage, record] { return storage->prepareStableUpgrade(record); });
    co_return co_await future;
}

// ---- requests ----

QCoro::Task<HttpResponse> AuthStateNotifier::send(QByteArray method, QString path,
                                                  HttpHeaders headers,
                                                  std::optional<QByteArray> body,
                                                  std::chrono::milliseconds timeout) {
    auto client = m_deps.httpClient;
    HttpRequest request;
    request.method = std::move(method);
    request.url = QUrl(m_deps.apiBaseUrl + path);
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.timeout = timeout;
    co_return co_await client->send(std::move(request));
}

QString AuthStateNotifier::errorCode(const QByteArray& body) {
    const auto json =
        nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return {};
    }
    const auto it = json.find("error");
    if (it == json.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

QString AuthStateNotifier::randomIdempotencyKey() {
    if (sodium_init() < 0) {
        throw toolkit::StateError(QStringLiteral("Secure random source unavailable"));
    }
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    const QString hex =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
           QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

// ---- restore at start ----

QCoro::Task<void> AuthStateNotifier::checkToken() {
    Scope scope{this, m_generation};
    auto storage = m_deps.storage;
    std::exception_ptr failure;
    try {
        if (co_await storage->isSessionRestoreBlocked()) {
            throw AuthStorageClearException();
        }
        if (!scope.current()) {
            co_return;
        }
        const auto record = co_await storage->readSession();
        if (!scope.current()) {
            co_return;
        }
        if (record) {
            m_persistedCredentials = *record;
            restoreSession(*record);
            if (m_accessExpiresAt && *m_accessExpiresAt <= now() + kRefreshMargin) {
                const bool refreshed = co_await refreshSession();
                if (!scope.current()) {
                    co_return;
                }
                if (refreshed) {
                    resetConfirmationRetry();
                    setState(AuthStatus::authenticated);
                } else if (state() != AuthStatus::unauthenticated) {
                    markPendingConfirmation();
                }
            } else {
                const bool valid = co_await validateToken(*m_accessToken, scope.taken);
                if (!scope.current()) {
                    co_return;
                }
                if (valid) {
                    resetConfirmationRetry();
                    setState(AuthStatus::authenticated);
                } else {
                    markPendingConfirmation();
                }
            }
            co_return;
        }
        const auto legacy = co_await storage->getLoginInfo();
        if (!scope.current()) {
            co_return;
        }
        const auto token = legacy ? stringField(*legacy, "auth_token") : std::nullopt;
        if (token && !token->isEmpty()) {
            m_accessToken = token;
            m_userId = stringField(*legacy, "user_id");
            m_userEmail = stringField(*legacy, "user_email");
            m_userName = stringField(*legacy, "user_name");
            m_userPhotoUrl = stringField(*legacy, "user_photo_url");
            m_loginType = stringField(*legacy, "login_type");
            const bool migrated = co_await migrateLegacySession(*token, scope.taken);
            if (!scope.current()) {
                co_return;
            }
            if (migrated) {
                setState(AuthStatus::authenticated);
            } else if (state() != AuthStatus::unauthenticated) {
                markPendingConfirmation();
            }
        } else {
            clearMemoryData();
            setState(AuthStatus::unauthenticated);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (scope.blockOnClearFailure(failure) || !scope.current()) {
        co_return;
    }
    qCWarning(lcAuthService).noquote()
        << QStringLiteral("认证状态确认失败: ") + failureTypeName(failure);
    markPendingConfirmation();
}

QCoro::Task<bool> AuthStateNotifier::validateToken(QString accessToken, qint64 taken) {
    Scope scope{this, taken};
    HttpResponse response;
    try {
        response = co_await send(kGet, QStringLiteral("/account/profile"),
                                 profileHeaders(accessToken), std::nullopt, m_deps.requestTimeout);
    } catch (...) {
        co_return false;
    }
    if (!scope.current()) {
        co_return false;
    }
    if (response.statusCode == 200) {
        try {
            const auto body = decodeObject(response.body);
            if (auto email = stringField(body, "email")) {
                m_userEmail = email;
            }
            if (auto nickname = stringField(body, "nickname")) {
                m_userName = nickname;
            }
        } catch (...) {
            // An unreadable profile still confirms the token.
        }
        co_return true;
    }
    if (response.statusCode == 401 && m_refreshToken) {
        co_return co_await refreshSession();
    }
    co_return false;
}

QCoro::Task<bool> AuthStateNotifier::migrateLegacySession(QString token, qint64 taken) {
    Scope scope{this, taken};
    std::exception_ptr failure;
    try {
        const QString deviceId = co_await resolveDeviceId();
        if (!scope.current()) {
            co_return false;
        }
        std::optional<QString> version;
        if (m_deps.appVersionLoader) {
            version = co_await m_deps.appVersionLoader();
            if (!scope.current()) {
                co_return false;
            }
        }
        nlohmann::ordered_json body;
        body["legacy_token"] = utf8(token);
        body["device_id"] = utf8(deviceId);
        body["platform"] = utf8(AppConfig::platform);
        body["app_version"] = version ? nlohmann::ordered_json(utf8(*version)) : nullptr;
        const HttpResponse response =
            co_await send(kPost, QStringLiteral("/auth/session/migrate"), jsonHeaders(),
                          jsonBody(body), m_deps.requestTimeout);
        if (!scope.current()) {
            co_return false;
        }
        if (response.statusCode == 200) {
            co_return co_await saveSessionResponse(decodeObject(response.body), taken);
        }
        if (response.statusCode == 404) {
            co_return co_await validateToken(token, taken);
        }
        const QString code = errorCode(response.body);
        if (code == QStringLiteral("REFRESH_TOKEN_INVALID") ||
            code == QStringLiteral("SESSION_EXPIRED")) {
            if (co_await clearStoredSessionOrBlock(taken) != StoredSessionClear::cleared ||
                !scope.current()) {
                co_return false;
            }
            clearMemoryData();
            setState(AuthStatus::unauthenticated);
        }
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    scope.blockOnClearFailure(failure);
    co_return false;
}

// ---- refresh ----

QCoro::Task<bool> AuthStateNotifier::refreshSession() {
    if (state() == AuthStatus::localStorageBlocked) {
        co_return false;
    }
    if (!m_refreshToken || m_refreshToken->isEmpty()) {
        co_return false;
    }
    if (m_refreshInFlight) {
        auto running = *m_refreshInFlight;
        co_return co_await running;
    }
    if (m_nextConfirmationRetryAt && *m_nextConfirmationRetryAt > now()) {
        co_return false;
    }
    if (m_confirmationRetryAttempts >= kMaxConfirmationRetries && !m_confirmationRetryRunning) {
        co_return false;
    }
    if (!m_refreshIdempotencyKey) {
        m_refreshIdempotencyKey = randomIdempotencyKey();
    }
    const qint64 taken = m_generation;
    QPointer<AuthStateNotifier> self(this);
    // The refresh starts on a later turn, after the caller's current step.
    auto deferred = [](QPointer<AuthStateNotifier> self, QString refreshToken, QString key,
                       qint64 taken) -> QCoro::Task<bool> {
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

QCoro::Task<bool> AuthStateNotifier::performRefresh(QString refreshToken, QString key,
                                                    qint64 taken) {
    Scope scope{this, taken};
    if (!scope.current()) {
        co_return false;
    }
    setState(AuthStatus::refreshing);
    auto storage = m_deps.storage;
    std::exception_ptr failure;
    try {
        const auto record = m_currentCredentials;
        const QString stableRefresh = QStringLiteral("/auth/session/stable/refresh");
        const QString stableUpgrade = QStringLiteral("/auth/session/stable/upgrade");
        QString path = QStringLiteral("/auth/refresh");
        if (record && record->sessionMode() == SessionCredentials::kStableV2) {
            path = stableRefresh;
        } else if (record && m_deps.stableSessionsEnabled) {
            if (co_await storage->hasStableUpgradePending(*record)) {
                if (!scope.current()) {
                    co_return false;
                }
                path = stableUpgrade;
            } else {
                if (!scope.current()) {
                    co_return false;
                }
                const HttpResponse capability =
                    co_await send(kGet, QStringLiteral("/auth/session/stable/capabilities"),
                                  HttpHeaders(), std::nullopt, m_deps.requestTimeout);
                if (!scope.current()) {
                    co_return false;
                }
                if (capability.statusCode != 404 && capability.statusCode != 405) {
                    bool offered = false;
                    if (capability.statusCode == 200) {
                        const auto reply = nlohmann::json::parse(
                            capability.body.constData(),
                            capability.body.constData() + capability.body.size(), nullptr, false);
                        offered = reply.is_object() && reply.contains("session_mode") &&
                                  reply["session_mode"] == "stable_v2";
                    }
                    if (!offered) {
                        markPendingConfirmation();
                        co_return false;
                    }
                    const bool prepared = co_await prepareStableUpgrade(*record, taken);
                    if (!scope.current()) {
                        co_return false;
                    }
                    if (!prepared) {
                        markPendingConfirmation();
                        co_return false;
                    }
                    path = stableUpgrade;
                }
            }
        }
        HttpResponse response;
        if (path == stableRefresh || path == stableUpgrade) {
            nlohmann::ordered_json body;
            body["refresh_token"] = utf8(refreshToken);
            response =
                co_await send(kPost, path, jsonHeaders(), jsonBody(body), m_deps.requestTimeout);
            if (!scope.current()) {
                co_return false;
            }
            if (response.statusCode == 200) {
                const auto reply = decodeObject(response.body);
                const auto mode = stringField(reply, "session_mode");
                const auto echoedToken = stringField(reply, "refresh_token");
                const auto echoedSession = stringField(reply, "session_id");
                if (mode != SessionCredentials::kStableV2 || echoedToken != refreshToken ||
                    !m_sessionId || echoedSession != m_sessionId) {
                    markPendingConfirmation();
                    co_return false;
                }
            }
        } else {
            nlohmann::ordered_json body;
            body["refresh_token"] = utf8(refreshToken);
            body["idempotency_key"] = utf8(key);
            response =
                co_await send(kPost, path, jsonHeaders(), jsonBody(body), m_deps.requestTimeout);
        }
        if (!scope.current()) {
            co_return false;
        }
        if (response.statusCode != 200) {
            const QString code = errorCode(response.body);
            if (response.statusCode == 401 || kFinalRefusalCodes.contains(code)) {
                co_return co_await expireSession();
            }
            markPendingConfirmation();
            co_return false;
        }
        const bool saved = co_await saveSessionResponse(decodeObject(response.body), taken);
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
    if (scope.blockOnClearFailure(failure) || !scope.current()) {
        co_return false;
    }
    if (!isNetworkFailure(failure)) {
        qCWarning(lcAuthService).noquote()
            << QStringLiteral("刷新会话失败: ") + failureTypeName(failure);
    }
    markPendingConfirmation();
    co_return false;
}

QCoro::Task<bool> AuthStateNotifier::saveSessionResponse(nlohmann::json reply, qint64 taken) {
    Scope scope{this, taken};
    if (!reply.is_object()) {
        throw toolkit::FormatError(QStringLiteral("Session reply is not a JSON object"));
    }
    const auto accessToken = stringField(reply, "access_token");
    const auto refreshToken = stringField(reply, "refresh_token");
    const auto sessionId = stringField(reply, "session_id");
    std::optional<nlohmann::json> user;
    if (const auto it = reply.find("user"); it != reply.end() && !it->is_null()) {
        if (!it->is_object()) {
            throw toolkit::FormatError(QStringLiteral("Field \"user\" has the wrong type"));
        }
        user = *it;
    }
    auto userId = user ? stringField(*user, "id") : std::nullopt;
    if (!userId) {
        userId = stringField(reply, "user_id");
    }
    auto email = user ? stringField(*user, "email") : std::nullopt;
    if (!email) {
        email = m_userEmail;
    }
    const auto nickname = user ? stringField(*user, "nickname") : std::nullopt;
    const auto refreshText = stringField(reply, "refresh_expires_at");
    const auto expiresIn = secondsField(reply, "expires_in");
    const QString mode =
        stringField(reply, "session_mode").value_or(SessionCredentials::kRotationV1);
    const auto missing = [](const std::optional<QString>& value) {
        return !value || value->isEmpty();
    };
    if (missing(accessToken) || missing(refreshToken) || missing(sessionId) || missing(userId) ||
        missing(email) || missing(refreshText)) {
        co_return false;
    }
    std::optional<Instant> accessExpiresAt;
    if (expiresIn) {
        accessExpiresAt = now() + std::chrono::seconds(static_cast<qint64>(std::trunc(*expiresIn)));
    }
    if (accessToken->count(QLatin1Char('.')) == 2) {
        const auto expiry = tokenExpiry(*accessToken);
        if (!expiry) {
            co_return false;
        }
        if (!accessExpiresAt || *expiry < *accessExpiresAt) {
            accessExpiresAt = expiry;
        }
    }
    const auto refreshExpiresAt = Iso8601::parse(*refreshText);
    if (!refreshExpiresAt) {
        throw toolkit::FormatError(QStringLiteral("Refresh expiry cannot be parsed"));
    }
    QString deviceId;
    if (m_currentCredentials) {
        deviceId = m_currentCredentials->deviceId();
    } else {
        deviceId = co_await resolveDeviceId();
        if (!scope.self) {
            co_return false;
        }
    }
    const SessionCredentials record(mode, *accessToken, *refreshToken, *sessionId, *userId, *email,
                                    m_loginType.value_or(kEmail), *refreshExpiresAt, deviceId,
                                    accessExpiresAt, nickname ? nickname : m_userName,
                                    m_userPhotoUrl);
    if (!scope.current()) {
        co_return false;
    }
    if (mode != SessionCredentials::kStableV2 || *refreshToken != m_refreshToken ||
        *sessionId != m_sessionId) {
        const bool saved = co_await saveStoredSession(record, taken);
        if (!saved || !scope.current()) {
            co_return false;
        }
        m_persistedCredentials = record;
        restoreSession(record);
        m_refreshIdempotencyKey.reset();
        if (m_accessExpiresAt && *m_accessExpiresAt <= now() + kRefreshMargin) {
            markPendingConfirmation();
            co_return false;
        }
        resetConfirmationRetry();
        setState(AuthStatus::authenticated);
        co_return true;
    }
    restoreSession(record);
    setState(AuthStatus::authenticated);
    m_refreshIdempotencyKey.reset();
    const bool unchanged = m_persistedCredentials &&
                           m_persistedCredentials->sessionMode() == SessionCredentials::kStableV2 &&
                           m_persistedCredentials->sessionId() == record.sessionId() &&
                           m_persistedCredentials->refreshToken() == record.refreshToken() &&
                           m_persistedCredentials->refreshExpiresAt() == record.refreshExpiresAt();
    if (!unchanged) {
        m_pendingStableCredentials = record;
        co_await persistStableSession(taken);
        if (!scope.current()) {
            co_return false;
        }
    }
    if (!m_accessExpiresAt || *m_accessExpiresAt > now() + kRefreshMargin) {
        resetConfirmationRetry();
        co_return scope.current();
    }
    markPendingConfirmation();
    co_return false;
}

QCoro::Task<void> AuthStateNotifier::persistStableSession(qint64 taken) {
    Scope scope{this, taken};
    if (!m_pendingStableCredentials || !scope.current()) {
        co_return;
    }
    const SessionCredentials record = *m_pendingStableCredentials;
    bool saved = false;
    std::exception_ptr failure;
    try {
        saved = co_await saveStoredSession(record, taken);
    } catch (...) {
        failure = std::current_exception();
    }
    if (scope.blockOnClearFailure(failure) || !scope.current()) {
        co_return;
    }
    if (saved) {
        m_persistedCredentials = record;
        if (m_pendingStableCredentials && m_pendingStableCredentials->encode() == record.encode()) {
            m_pendingStableCredentials.reset();
        }
        m_stablePersistAttempts = 0;
    }
    if (m_pendingStableCredentials && !m_stablePersistTimer &&
        m_stablePersistAttempts < kMaxStablePersistAttempts) {
        const qint64 n = m_stablePersistAttempts++;
        m_stablePersistTimer =
            m_deps.scheduler->schedule(std::chrono::seconds(5LL << n), [this, taken] {
                m_stablePersistTimer.reset();
                if (isCurrentGeneration(taken)) {
                    toolkit::SharedFuture<void>::fromTask(persistStableSession(taken));
                }
            });
    }
}

QCoro::Task<bool> AuthStateNotifier::expireSession() {
    Scope scope{this, m_generation};
    if (co_await clearStoredSessionOrBlock(scope.taken) != StoredSessionClear::cleared ||
        !scope.current()) {
        co_return false;
    }
    clearMemoryData();
    setRecoveryNotice(AuthRecoveryNotice::signInRequired);
    setState(AuthStatus::unauthenticated);
    co_return false;
}

// ---- authenticated requests ----

QCoro::Task<std::optional<QString>> AuthStateNotifier::getValidAccessToken() {
    QPointer<AuthStateNotifier> self(this);
    if (!m_accessToken || m_accessToken->isEmpty()) {
        co_return std::nullopt;
    }
    if (m_accessExpiresAt && *m_accessExpiresAt <= now() + kRefreshMargin) {
        co_await refreshSession();
        if (!self || !m_accessToken || m_accessToken->isEmpty()) {
            co_return std::nullopt;
        }
    }
    if (!m_accessExpiresAt || *m_accessExpiresAt > now()) {
        // A copy: QCoro moves what co_return names, and this member must stay.
        std::optional<QString> token = m_accessToken;
        co_return token;
    }
    co_return std::nullopt;
}

QCoro::Task<HttpResponse> AuthStateNotifier::authenticatedRequest(SendFunction sendRequest) {
    QPointer<AuthStateNotifier> self(this);
    const auto token = co_await getValidAccessToken();
    if (!token || token->isEmpty()) {
        throw toolkit::StateError(QStringLiteral("Access token is unavailable"));
    }
    HttpResponse response = co_await sendRequest(*token);
    if (response.statusCode == 401 && self && m_refreshToken && !m_refreshToken->isEmpty()) {
        const bool refreshed = co_await refreshSession();
        if (refreshed && self && m_accessToken && !m_accessToken->isEmpty()) {
            const QString renewed = *m_accessToken;
            co_return co_await sendRequest(renewed);
        }
    }
    co_return response;
}

QCoro::Task<void> AuthStateNotifier::recordUserActivity() {
    if (m_activityReportInFlight) {
        auto running = *m_activityReportInFlight;
        co_await running;
        co_return;
    }
    if (m_lastActivityReportAt && now() - *m_lastActivityReportAt < kActivityThrottle) {
        co_return;
    }
    auto future = toolkit::SharedFuture<void>::fromTask(reportActivity(m_generation));
    if (!future.isFinished()) {
        m_activityReportInFlight = future;
        QPointer<AuthStateNotifier> self(this);
        future.then(this, [self] {
            if (self && self->m_activityReportInFlight &&
                self->m_activityReportInFlight->isFinished()) {
                self->m_activityReportInFlight.reset();
            }
        });
    }
    co_await future;
}

QCoro::Task<void> AuthStateNotifier::reportActivity(qint64 taken) {
    Scope scope{this, taken};
    if (!scope.current() || !m_refreshToken || state() == AuthStatus::localStorageBlocked) {
        co_return;
    }
    m_lastActivityReportAt = now();
    const auto isStable = [this] {
        return m_currentCredentials &&
               m_currentCredentials->sessionMode() == SessionCredentials::kStableV2;
    };
    try {
        if (!isStable()) {
            if (!m_deps.stableSessionsEnabled) {
                co_return;
            }
            if (!co_await refreshSession()) {
                co_return;
            }
        }
        if (!scope.current() || !isStable()) {
            co_return;
        }
        const auto token = co_await getValidAccessToken();
        if (!scope.current() || !token) {
            co_return;
        }
        const HttpResponse response =
            co_await send(kPost, QStringLiteral("/auth/session/stable/activity"),
                          bearerHeaders(*token), std::nullopt, m_deps.requestTimeout);
        if (!scope.current() || response.statusCode != 200) {
            co_return;
        }
        const auto reply = decodeObject(response.body);
        if (stringField(reply, "session_mode") != SessionCredentials::kStableV2) {
            co_return;
        }
        const auto text = stringField(reply, "refresh_expires_at");
        const auto expiry = text ? Iso8601::parse(*text) : std::nullopt;
        if (!expiry) {
            throw toolkit::FormatError(QStringLiteral("Refresh expiry cannot be parsed"));
        }
        m_lastActivityReportAt = now();
        if (m_currentCredentials && *expiry > m_currentCredentials->refreshExpiresAt()) {
            const SessionCredentials extended = m_currentCredentials->copyWith(*expiry);
            restoreSession(extended);
            m_pendingStableCredentials = extended;
            co_await persistStableSession(taken);
        }
    } catch (...) {
        // Activity reports fail silently.
    }
}

// ---- sign-in and sign-out ----

QCoro::Task<bool> AuthStateNotifier::login(QString email, QString password) {
    if (state() == AuthStatus::localStorageBlocked) {
        co_return false;
    }
    startUserChange();
    Scope scope{this, m_generation};
    qCInfo(lcAuthService) << "Attempting email login via API";
    setState(AuthStatus::unauthenticated);
    std::exception_ptr failure;
    try {
        const QString deviceId = co_await resolveDeviceId();
        if (!scope.current()) {
            co_return false;
        }
        nlohmann::ordered_json body;
        body["email"] = utf8(email);
        body["password"] = utf8(password);
        body["device_id"] = utf8(deviceId);
        body["platform"] = utf8(AppConfig::platform);
        const HttpResponse response =
            co_await send(kPost, QStringLiteral("/auth/login"), loginHeaders(), jsonBody(body),
                          m_deps.loginTimeout);
        if (!scope.current()) {
            co_return false;
        }
        if (response.statusCode == 200) {
            const auto reply = decodeObject(response.body);
            const auto accessToken = stringField(reply, "access_token");
            const auto userId = stringField(reply, "user_id");
            if (accessToken && !accessToken->isEmpty() && userId && !userId->isEmpty()) {
                std::optional<Instant> refreshExpiresAt;
                if (const auto it = reply.find("refresh_expires_at");
                    it != reply.end() && it->is_string()) {
                    refreshExpiresAt =
                        Iso8601::parse(QString::fromStdString(it->get<std::string>()));
                }
                std::optional<qint64> expiresIn;
                if (const auto seconds = secondsField(reply, "expires_in")) {
                    expiresIn = static_cast<qint64>(std::trunc(*seconds));
                }
                NewSession session;
                session.generation = scope.taken;
                session.accessToken = *accessToken;
                session.expiresIn = expiresIn;
                session.logLabel = QStringLiteral("Email");
                session.loginType = kEmail;
                session.refreshExpiresAt = refreshExpiresAt;
                session.refreshToken = stringField(reply, "refresh_token");
                session.sessionId = stringField(reply, "session_id");
                session.userEmail = email;
                session.userId = *userId;
                const bool persisted = co_await persistAuthenticatedSession(std::move(session));
                co_return persisted&& scope.current();
            }
            qCWarning(lcAuthService) << "Login failed: token or user id missing in response.";
            clearMemoryData();
            setState(AuthStatus::unauthenticated);
            co_return false;
        }
        if (response.statusCode == 401) {
            qCWarning(lcAuthService) << "Login failed: Invalid credentials.";
        } else {
            qCWarning(lcAuthService).noquote()
                << QStringLiteral("Login failed: server error %1").arg(response.statusCode);
        }
        setState(AuthStatus::unauthenticated);
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!scope.blockOnClearFailure(failure) && scope.current()) {
        qCWarning(lcAuthService).noquote()
            << QStringLiteral("Login failed: Network or unexpected error: ") +
                   describeFailure(failure);
        setState(AuthStatus::unauthenticated);
    }
    co_return false;
}

QCoro::Task<bool> AuthStateNotifier::persistAuthenticatedSession(NewSession session) {
    Scope scope{this, session.generation};
    if (!scope.current()) {
        co_return false;
    }
    QString message;
    if (!session.refreshToken || session.refreshToken->isEmpty() || !session.sessionId ||
        session.sessionId->isEmpty() || !session.refreshExpiresAt) {
        message =
            session.logLabel + QStringLiteral(" login response did not include a complete session");
    } else {
        const QString deviceId = co_await resolveDeviceId();
        if (!scope.current()) {
            co_return false;
        }
        std::optional<Instant> accessExpiresAt;
        if (session.expiresIn) {
            accessExpiresAt = now() + std::chrono::seconds(*session.expiresIn);
        }
        const SessionCredentials record(
            SessionCredentials::kRotationV1, session.accessToken, *session.refreshToken,
            *session.sessionId, session.userId, session.userEmail, session.loginType,
            *session.refreshExpiresAt, deviceId, accessExpiresAt, session.userName, std::nullopt);
        const bool saved = co_await saveStoredSession(record, scope.taken);
        if (!scope.current()) {
            co_return false;
        }
        if (saved) {
            m_persistedCredentials = record;
            restoreSession(record);
            if (!scope.current()) {
                co_return false;
            }
            m_refreshIdempotencyKey.reset();
            resetConfirmationRetry();
            setState(AuthStatus::authenticated);
            co_return scope.current();
        }
        message = session.logLabel +
                  QStringLiteral(" login persistence failed. Rolling back auth state.");
    }
    qCWarning(lcAuthService).noquote() << message;
    co_await bestEffortSignOutExternalSession(session.loginType);
    if (scope.current()) {
        clearMemoryData();
        setState(AuthStatus::unauthenticated);
    }
    co_return false;
}

QCoro::Task<void> AuthStateNotifier::bestEffortSignOutExternalSession(QString loginType) {
    auto manager = m_deps.federatedSessionManager;
    if (!manager) {
        co_return;
    }
    QString failure;
    try {
        co_await manager->signOut(loginType);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isNull()) {
        qCWarning(lcAuthService).noquote()
            << QStringLiteral("Failed to sign out external session for ") + loginType +
                   QStringLiteral(": ") + failure;
    }
}

QCoro::Task<bool> AuthStateNotifier::logout() {
    startUserChange();
    Scope scope{this, m_generation};
    const auto loginType = m_loginType;
    const auto accessToken = m_accessToken;
    const auto sessionId = m_sessionId;
    const StoredSessionClear clear = co_await clearStoredSessionOrBlock(scope.taken);
    const bool cleared = clear == StoredSessionClear::cleared;
    if (cleared && scope.current()) {
        clearMemoryData();
        setState(AuthStatus::unauthenticated);
    } else if (clear != StoredSessionClear::blocked) {
        co_return false;
    }
    const Scope after{this, m_generation};
    // The user is signed out locally already; the service is told on a best-effort basis.
    auto external = toolkit::SharedFuture<void>::fromTask(toolkit::withTimeout(
        bestEffortSignOutExternalSession(loginType.value_or(QString())), m_deps.logoutTimeout));
    std::optional<toolkit::SharedFuture<HttpResponse>> remote;
    if (accessToken && sessionId) {
        remote = toolkit::SharedFuture<HttpResponse>::fromTask(
            send(kPost, QStringLiteral("/auth/logout"), bearerHeaders(*accessToken), std::nullopt,
                 m_deps.logoutTimeout));
    }
    try {
        co_await external;
    } catch (...) {
    }
    if (remote) {
        try {
            co_await toolkit::withTimeout(*remote, m_deps.logoutTimeout);
        } catch (...) {
        }
    }
    co_return cleared&& after.current();
}

QCoro::Task<bool> AuthStateNotifier::retryLocalSignOut() {
    startUserChange();
    Scope scope{this, m_generation};
    if (co_await clearStoredSessionOrBlock(scope.taken) != StoredSessionClear::cleared ||
        !scope.current()) {
        co_return false;
    }
    clearMemoryData();
    setState(AuthStatus::unauthenticated);
    co_return true;
}
