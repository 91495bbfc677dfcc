/*
 * Checks what happens on a device after its account was deleted. While signed in, the client
 * registers a capability with the service; after the sign-out it can still ask with it, without a
 * token, whether the deletion is pending, recovered or finalized. A finalized answer clears the
 * local database, the preferences and the session, a recovered one drops only the capability, and
 * a pending one changes nothing. The later tests cover the clean-up itself: when it counts as
 * stale, failed or completed, how it is retried, and that the check waits for the start-up
 * restore.
 */
#include "tests/app/providers/auth/AuthFixture.h"

#include "app/core/database/AppDatabase.h"
#include "app/core/database/HistoryEntriesCompanion.h"
#include "app/providers/DeletionNoticeProviders.h"
#include "app/services/DeletionNoticeApi.h"
#include "app/services/DeletionNoticeLifecycle.h"
#include "app/services/LocalDataCleanupException.h"
#include "tests/fake_service/DeletionNoticeEndpoints.h"

#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

using fakeservice::Reply;
using testsupport::runCoro;
using testsupport::waitUntil;

namespace {

const QString kNoticeStatusPath = QStringLiteral("/account/deletion-notices/status");

// The two deletion-notice calls over the fake service, standing in for the account service.
class FakeServiceDeletionNotices : public DeletionNoticeApi {
public:
    // The notifier is handed in as a function and looked up only when a registration needs it, so
    // this object neither owns it nor needs it for a status query.
    FakeServiceDeletionNotices(std::shared_ptr<HttpClient> http, QString apiBaseUrl,
                               std::function<AuthStateNotifier*()> auth,
                               std::shared_ptr<SecureStorageService> storage)
        : m_http(std::move(http))
        , m_base(std::move(apiBaseUrl))
        , m_auth(std::move(auth))
        , m_storage(std::move(storage)) {}

    QCoro::Task<void> registerDeletionNoticeCapability() override {
        const QString capability = co_await m_storage->getOrCreateDeletionNoticeCapability();
        // authenticatedRequest supplies the token and may call this again with a fresh one after a
        // 401. The capability is captured by value, so both attempts send the same one.
        auto send = [this, capability](QString token) -> QCoro::Task<HttpResponse> {
            co_return co_await post(QStringLiteral("/account/deletion-notices"), capability, token);
        };
        const HttpResponse response = co_await m_auth()->authenticatedRequest(send);
        if (response.statusCode != 200) {
            throw std::runtime_error("DELETION_NOTICE_NOT_REGISTERED");
        }
    }

    QCoro::Task<std::optional<AccountDeletionNoticeState>> getDeletionNoticeStatus() override {
        const auto capability = co_await m_storage->readDeletionNoticeCapability();
        // Without a usable capability there is nothing to ask about, so the method answers nullopt
        // and sends no request. The tests rely on this when they count zero status calls.
        if (!capability || capability->size() < 43) {
            co_return std::nullopt;
        }
        // No token is passed: the user is normally signed out by now, and the capability alone
        // identifies the notice.
        const HttpResponse response = co_await post(kNoticeStatusPath, *capability, {});
        if (response.statusCode == 404) {
            co_return std::nullopt;
        }
        const auto status =
            nlohmann::json::parse(response.body.toStdString()).at("status").get<std::string>();
        if (status == "pending") {
            co_return AccountDeletionNoticeState::pending;
        }
        co_return status == "recovered" ? AccountDeletionNoticeState::recovered
                                        : AccountDeletionNoticeState::finalized;
    }

private:
    // The strings are taken by value because a coroutine keeps its own copies of such parameters
    // while it is suspended; references could outlive the caller's temporaries.
    QCoro::Task<HttpResponse> post(QString path, QString capability, QString token) {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(m_base + path);
        request.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
        if (!token.isEmpty()) {
            request.headers.append({"Authorization", "Bearer " + token.toUtf8()});
        }
        request.body = QByteArray::fromStdString(
            nlohmann::json{{"capability", capability.toStdString()}}.dump());
        request.timeout = 2s;
        co_return co_await m_http->send(request);
    }

    std::shared_ptr<HttpClient> m_http;
    QString m_base;
    std::function<AuthStateNotifier*()> m_auth;
    std::shared_ptr<SecureStorageService> m_storage;
};

class DeletionNoticeTest : public AuthFixture {
protected:
    DeletionNoticeTest() {
        database = openDatabase(QStringLiteral("db.sqlite"));
        // Gives the clean-up a preference to remove, so that its absence later means something.
        preferences->setBool(SecureStorageService::kAutoEnterFloatingMode, true);
    }

    std::shared_ptr<AppDatabase> openDatabase(const QString& name) {
        return std::make_shared<AppDatabase>(m_dir.filePath(name));
    }

    std::shared_ptr<DeletionNoticeApi> api(AuthStateNotifier* auth) {
        return std::make_shared<FakeServiceDeletionNotices>(
            http, service.apiBaseUrl(), [auth] { return auth; }, storage);
    }

    // Signed in, capability registered, some history of two users, then signed out.
    std::unique_ptr<AuthStateNotifier> signedOutWithNotice() {
        auto notifier = signedIn();
        // Registered before the sign-out because the call needs a valid access token.
        runCoro(api(notifier.get())->registerDeletionNoticeCapability());
        // Rows of a second user show whether a clean-up covers the whole database or only the
        // account that was deleted.
        for (const char* user : {"user-1", "user-2"}) {
            runCoro(database->addHistoryEntry(HistoryEntriesCompanion::insert(
                1000, QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("t"),
                QStringLiteral("t"), QString::fromLatin1(user))));
        }
        EXPECT_TRUE(runCoro(notifier->logout()));
        return notifier;
    }

    std::optional<AccountDeletionNoticeState> check(AuthStateNotifier& notifier) {
        // The function under test wants shared ownership, but the test's unique_ptr owns the
        // notifier. The empty deleter lends it without a second delete, which holds as long as the
        // notifier outlives any use of the copy, including a later retry.
        std::shared_ptr<AuthStateNotifier> borrowed(&notifier, [](AuthStateNotifier*) {});
        // The database is fetched through the member at the time of use, so a test can exchange it
        // between a failed clean-up and its retry.
        return runCoro(
            checkDeletionNotice(borrowed, api(&notifier), storage, [this] { return database; }));
    }

    int historyRows() {
        return runCoro(database->run<int>([](SQLite::Database& db) {
            return db.execAndGet("SELECT count(*) FROM history_entries").getInt();
        }));
    }

    // Declared before the database, so it is destroyed after it: this fixture lets go of the file
    // before the folder is removed.
    QTemporaryDir m_dir;
    fakeservice::DeletionNoticeEndpoints deletions{service, endpoints};
    std::shared_ptr<AppDatabase> database;
};

} // namespace

TEST_F(DeletionNoticeTest, AFinalDeletionRemovesTheLocalDataOfEveryUserAndSignsOut) {
    auto notifier = signedOutWithNotice();
    ASSERT_EQ(historyRows(), 2);
    ASSERT_EQ(deletions.registrations().size(), 1);
    deletions.setDeletionState(QStringLiteral("user-1"), QStringLiteral("finalized"));

    EXPECT_EQ(check(*notifier), AccountDeletionNoticeState::finalized);
    EXPECT_EQ(historyRows(), 0);
    EXPECT_FALSE(keychain->value(SecureStorageService::kDeletionCapability));
    // getBool returns an optional, and one that holds false would still count as true here. The
    // check therefore passes only if the key was removed, not if it was set to false.
    EXPECT_FALSE(preferences->getBool(SecureStorageService::kAutoEnterFloatingMode));
    EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);

    // Nothing left to ask about: no request.
    service.clearRequests();
    EXPECT_EQ(check(*notifier), std::nullopt);
    EXPECT_EQ(service.count("POST", kNoticeStatusPath), 0);
}

TEST_F(DeletionNoticeTest, ARecoveryDeletesTheCapabilityAndAPendingDeletionChangesNothing) {
    auto notifier = signedOutWithNotice();
    deletions.setDeletionState(QStringLiteral("user-1"), QStringLiteral("pending"));
    EXPECT_EQ(check(*notifier), AccountDeletionNoticeState::pending);
    // The capability has to survive a pending answer, because the outcome is still open and the
    // next check asks with it again.
    EXPECT_TRUE(keychain->value(SecureStorageService::kDeletionCapability));

    deletions.setDeletionState(QStringLiteral("user-1"), QStringLiteral("recovered"));
    EXPECT_EQ(check(*notifier), AccountDeletionNoticeState::recovered);
    EXPECT_FALSE(keychain->value(SecureStorageService::kDeletionCapability));
    // The account lives on after a recovery, so the history stays; only the capability has served
    // its purpose.
    EXPECT_EQ(historyRows(), 2);
    service.clearRequests();
    EXPECT_EQ(check(*notifier), std::nullopt);
    EXPECT_EQ(service.count("POST", kNoticeStatusPath), 0);
}

TEST_F(DeletionNoticeTest, AFailedCleanUpSignsOutAndItsRetryFinishesOnceTheDatabaseWorks) {
    auto notifier = signedOutWithNotice();
    deletions.setDeletionState(QStringLiteral("user-1"), QStringLiteral("finalized"));
    // A database whose file is a folder cannot be opened, let alone cleared.
    auto working = database;
    database = std::make_shared<AppDatabase>(m_dir.path());
    try {
        check(*notifier);
        FAIL() << "expected LocalDataCleanupException";
    } catch (const LocalDataCleanupException& e) {
        EXPECT_STREQ(e.what(), "Local data cleanup is incomplete");
        // The sign-out does not wait for the database: the session is already gone although the
        // clean-up has failed.
        EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);
        EXPECT_FALSE(storedSession());
        // Put back before the retry, which asks for the database anew and so finds the working
        // one. The rows were never cleared, so the zero count below is the work of the retry.
        database = working;
        EXPECT_EQ(runCoro(e.retry()), LocalDataCleanupResult::completed);
    }
    EXPECT_EQ(historyRows(), 0);
}

TEST_F(DeletionNoticeTest, ClearingLocalDataAnswersWhoseOutcomeItIs) {
    const auto clearedOk = []() -> QCoro::Task<bool> { co_return true; };
    {
        auto notifier = signedIn();
        int cleanups = 0;
        const auto counted = [&cleanups]() -> QCoro::Task<bool> {
            ++cleanups;
            co_return true;
        };
        // The check answers false, as it would if another sign-in had taken over, so neither the
        // clean-up nor the sign-out may run.
        EXPECT_EQ(runCoro(notifier->clearLocalData(counted, [] { return false; })),
                  LocalDataCleanupResult::stale);
        EXPECT_EQ(cleanups, 0);
        EXPECT_EQ(notifier->state(), AuthStatus::authenticated) << "nothing touched";

        std::optional<AuthStateNotifier::IdentityCheck> handedOver;
        EXPECT_EQ(runCoro(notifier->clearLocalData(
                      counted, notifier->captureLocalIdentityScope(),
                      [&](AuthStateNotifier::IdentityCheck next) { handedOver = next; })),
                  LocalDataCleanupResult::completed);
        EXPECT_EQ(cleanups, 1);
        EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);
        ASSERT_TRUE(handedOver);
        EXPECT_TRUE((*handedOver)());
    }
    {
        // The clean-up itself fails: signed out all the same, and a retry is needed.
        auto notifier = signedIn();
        const auto failing = []() -> QCoro::Task<bool> {
            throw std::runtime_error("disk full");
            // Never reached, but needed: co_return makes the lambda a coroutine, so the exception
            // is delivered through the task and not thrown while the task is being made.
            co_return true;
        };
        EXPECT_EQ(runCoro(notifier->clearLocalData(failing, notifier->captureLocalIdentityScope())),
                  LocalDataCleanupResult::failed);
        EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);
        EXPECT_FALSE(storedSession());
    }
    {
        // The keychain keeps the session: blocked, and the handed-over check is the blocked one.
        auto notifier = signedIn();
        keychain->setFailing(toolkit::InMemorySecureStorage::Operation::remove, QString(), true);
        std::optional<AuthStateNotifier::IdentityCheck> handedOver;
        // The clean-up itself succeeds here; the result is still failed because the session could
        // not be removed from the keychain.
        EXPECT_EQ(runCoro(notifier->clearLocalData(
                      clearedOk, notifier->captureLocalIdentityScope(),
                      [&](AuthStateNotifier::IdentityCheck next) { handedOver = next; })),
                  LocalDataCleanupResult::failed);
        EXPECT_EQ(notifier->state(), AuthStatus::localStorageBlocked);
        ASSERT_TRUE(handedOver);
        EXPECT_TRUE((*handedOver)());
        keychain->setFailing(toolkit::InMemorySecureStorage::Operation::remove, QString(), false);
    }
}

TEST_F(DeletionNoticeTest, AScopedCleanUpRunsOnlyWhenConfirmedAndStillForTheSameUser) {
    auto notifier = start();
    int cleanups = 0;
    const auto cleanup = [&]() -> QCoro::Task<LocalDataCleanupResult> {
        ++cleanups;
        co_return LocalDataCleanupResult::completed;
    };
    const auto nothing = []() -> QCoro::Task<void> { co_return; };
    const auto no = []() -> QCoro::Task<bool> { co_return false; };
    const auto yes = []() -> QCoro::Task<bool> { co_return true; };

    // Refusing the confirmation gives stale and not failed: nothing was attempted, so there is
    // nothing to retry.
    EXPECT_EQ(runCoro(runScopedLocalDataCleanup(cleanup, no, notifier->captureLocalIdentityScope(),
                                                nothing)),
              LocalDataCleanupResult::stale);
    // Someone signs in while the live session is being stopped.
    const auto signInMeanwhile = [&]() -> QCoro::Task<void> {
        co_await notifier->login(kEmailAddress, kPassword);
    };
    // The scope is captured while nobody is signed in, and the login inside the stop step ends it.
    // Confirmation was given, so only a second look at the scope after that step can prevent the
    // clean-up from deleting the new user's data.
    EXPECT_EQ(runCoro(runScopedLocalDataCleanup(cleanup, yes, notifier->captureLocalIdentityScope(),
                                                signInMeanwhile)),
              LocalDataCleanupResult::stale);
    EXPECT_EQ(cleanups, 0);
    // Captured anew after that login, the scope stays valid through the stop step and the clean-up
    // runs once.
    EXPECT_EQ(runCoro(runScopedLocalDataCleanup(cleanup, yes, notifier->captureLocalIdentityScope(),
                                                nothing)),
              LocalDataCleanupResult::completed);
    EXPECT_EQ(cleanups, 1);
}

// The check is not decided while the session is still being restored at start-up: a restore
// that needs the service (here: a refresh it refuses) ends signed out, and then the check runs.
TEST_F(DeletionNoticeTest, TheNoticeCheckWaitsForTheRestoreAtStartUp) {
    endpoints.stableSessionsSupported = false;
    // 10 s are inside the refresh margin, so the restore cannot simply confirm the stored token.
    endpoints.accessLifetimeSeconds = 10; // the restore refreshes first
    {
        auto notifier = signedIn();
        runCoro(api(notifier.get())->registerDeletionNoticeCapability());
    }
    deletions.setDeletionState(QStringLiteral("user-1"), QStringLiteral("finalized"));
    auto refused = Reply::error(401, QStringLiteral("SESSION_REVOKED"));
    // The delay keeps the restore running long enough for the listener to be attached and the
    // unknown state to be seen.
    refused.delay = 200ms;
    // Set only after the registration above, which may itself have to refresh a token with so
    // little time left.
    service.setReply("POST", QStringLiteral("/auth/refresh"), refused);

    toolkit::state::ProviderContainer container;
    // The storage and the base URL are overridden first because the last override already asks the
    // container for the notifier, which has to be built on them.
    container.overrideWith(secureStorageServiceProvider, storage);
    container.overrideWith(authApiBaseUrlProvider, service.apiBaseUrl());
    container.overrideWith(appDatabaseProvider, database);
    container.overrideWith(deletionNoticeApiProvider,
                           api(&container.notifier(authStateNotifierProvider)));
    std::optional<AccountDeletionNoticeState> seen;
    auto subscription = container.listen(
        deletionNoticeLifecycleProvider,
        [&](const auto& value) {
            // States without a value, such as the one while the check is still waiting, are passed
            // over, so seen holds a real answer.
            if (value.hasValue()) {
                seen = value.value();
            }
        },
        true);
    auto& notifier = container.notifier(authStateNotifierProvider);
    EXPECT_EQ(notifier.state(), AuthStatus::unknown) << "the restore is still running";
    ASSERT_TRUE(waitUntil([&] { return seen == AccountDeletionNoticeState::finalized; }));
    // The finalized answer arrives only after the refused refresh has ended the session. A check
    // that ran too early would have met a notifier whose state was still unknown.
    EXPECT_EQ(notifier.state(), AuthStatus::unauthenticated);
    EXPECT_FALSE(keychain->value(SecureStorageService::kDeletionCapability));
}
