/*
 * Settles what a signed-out device does with its deletion notice and runs local clean-ups that are
 * tied to an identity scope. checkDeletionNotice wraps the sign-in state, service, keychain and
 * database into callbacks and passes them to processDeletionNotice, which queries the status and
 * picks the action. Its callbacks share one scope check through a pointer, and the clean-up
 * replaces that check when its own sign-out starts a new scope. runScopedLocalDataCleanup is a
 * separate path that puts a confirmation and a preparation step before a clean-up.
 */
#include "app/services/DeletionNoticeLifecycle.h"

#include "app/core/database/AppDatabase.h"
#include "app/providers/AuthStateNotifier.h"
#include "app/services/DeletionNoticeApi.h"
#include "app/services/LocalDataCleanupException.h"
#include "app/services/SecureStorageService.h"

// No state and pending are returned untouched, recovered drops the capability, and whatever else
// is answered leads to the clean-up. The scope is tested again after each wait because the
// identity can change while this is suspended; an empty result then means the answer no longer
// applies.
QCoro::Task<std::optional<AccountDeletionNoticeState>> processDeletionNotice(
    std::function<QCoro::Task<LocalDataCleanupResult>()> cleanup,
    std::function<QCoro::Task<void>()> deleteCapability, std::function<bool()> isCurrent,
    std::function<QCoro::Task<std::optional<AccountDeletionNoticeState>>()> queryStatus) {
    const std::optional<AccountDeletionNoticeState> state = co_await queryStatus();
    // Comes before any deletion, so an answer that belongs to an earlier scope removes nothing.
    if (!isCurrent()) {
        co_return std::nullopt;
    }
    if (!state || *state == AccountDeletionNoticeState::pending) {
        co_return state;
    }
    if (*state == AccountDeletionNoticeState::recovered) {
        co_await deleteCapability();
        co_return isCurrent() ? state : std::nullopt;
    }
    const LocalDataCleanupResult result = co_await cleanup();
    if (result == LocalDataCleanupResult::stale || !isCurrent()) {
        co_return std::nullopt;
    }
    if (result == LocalDataCleanupResult::completed) {
        co_return AccountDeletionNoticeState::finalized;
    }
    // The exception carries the clean-up itself, so a retry repeats the removal without asking the
    // service again.
    throw LocalDataCleanupException(cleanup);
}

namespace {

// Coroutines take what they use by value: a coroutine lambda's captures die with the lambda.
QCoro::Task<bool> removeNoticeLocalData(std::shared_ptr<SecureStorageService> storage,
                                        std::function<std::shared_ptr<AppDatabase>()> database) {
    // Looked up only now and held in a local, so the database stays alive across the wait. History
    // goes first: if clearing it throws, the keychain data is not touched in this run.
    auto db = database();
    co_await db->clearAllHistoryEntries();
    co_return co_await storage->clearNonAuthenticationData();
}

QCoro::Task<LocalDataCleanupResult>
cleanUpAfterFinalDeletion(std::shared_ptr<AuthStateNotifier> auth,
                          std::shared_ptr<SecureStorageService> storage,
                          std::function<std::shared_ptr<AppDatabase>()> database,
                          std::shared_ptr<AuthStateNotifier::IdentityCheck> scope) {
    // Arguments are built outside the co_await expression: GCC 12 mishandles temporaries there.
    AuthStateNotifier::IdentityCheck current = *scope;
    std::function<QCoro::Task<bool>()> removeLocalData = [storage, database] {
        return removeNoticeLocalData(storage, database);
    };
    std::function<void(AuthStateNotifier::IdentityCheck)> handOver =
        [scope](AuthStateNotifier::IdentityCheck next) { *scope = std::move(next); };
    co_return co_await auth->clearLocalData(removeLocalData, current, handOver);
}

} // namespace

QCoro::Task<std::optional<AccountDeletionNoticeState>>
checkDeletionNotice(std::shared_ptr<AuthStateNotifier> auth, std::shared_ptr<DeletionNoticeApi> api,
                    std::shared_ptr<SecureStorageService> storage,
                    std::function<std::shared_ptr<AppDatabase>()> database) {
    if (!auth || !api || !storage) {
        co_return std::nullopt;
    }
    // The scope check of this computation; the clean-up's own sign-out hands over the next one,
    // so that a retry later on tests the scope that is current then.
    auto scope =
        std::make_shared<AuthStateNotifier::IdentityCheck>(auth->captureLocalIdentityScope());
    // Goes through the pointer on each call instead of copying the check, so it tests the new
    // scope once the clean-up has handed one over.
    std::function<bool()> isCurrent = [scope] { return (*scope)(); };
    // Holds shared ownership of what it uses, since a retry kept in the exception can run long
    // after this coroutine has ended.
    std::function<QCoro::Task<LocalDataCleanupResult>()> cleanup = [auth, storage, database,
                                                                    scope] {
        return cleanUpAfterFinalDeletion(auth, storage, database, scope);
    };
    std::function<QCoro::Task<void>()> deleteCapability = [storage] {
        return storage->clearDeletionNoticeCapability();
    };
    std::function<QCoro::Task<std::optional<AccountDeletionNoticeState>>()> queryStatus = [api] {
        return api->getDeletionNoticeStatus();
    };
    co_return co_await processDeletionNotice(cleanup, deleteCapability, isCurrent, queryStatus);
}

// A declined confirmation and a lost scope both give stale, and in both cases the clean-up does
// not run.
QCoro::Task<LocalDataCleanupResult>
runScopedLocalDataCleanup(std::function<QCoro::Task<LocalDataCleanupResult>()> cleanup,
                          std::function<QCoro::Task<bool>()> confirm,
                          std::function<bool()> isCurrentScope,
                          std::function<QCoro::Task<void>()> prepare) {
    const bool confirmed = co_await confirm();
    if (!confirmed || !isCurrentScope()) {
        co_return LocalDataCleanupResult::stale;
    }
    co_await prepare();
    // The preparation can suspend as well, so the earlier check no longer proves that the scope
    // holds.
    if (!isCurrentScope()) {
        co_return LocalDataCleanupResult::stale;
    }
    co_return co_await cleanup();
}
