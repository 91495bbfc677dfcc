/*
 * Signs the user out and runs a caller's cleanup as a single entry in the storage queue.
 * clearLocalData queues that entry and turns its outcome into completed, failed or stale, while
 * clearSessionThenLocalData does the clearing inside it. The two share a flag, so a cleanup that
 * fails after the session is gone can be told from a session that was not cleared.
 */
#include "app/providers/auth_state/AuthStateScope.h"

using namespace authstate;

// Signing out together with removing this device's local data (after a final account deletion,
// or when the user clears everything). Nothing of the notifier's can run between the two.

QCoro::Task<LocalDataCleanupResult>
AuthStateNotifier::clearLocalData(std::function<QCoro::Task<bool>()> cleanup,
                                  IdentityCheck isCurrentScope,
                                  std::function<void(IdentityCheck)> onCleanupScope) {
    if (!isCurrentScope || !isCurrentScope()) {
        co_return LocalDataCleanupResult::stale;
    }
    // This comes before the scope is taken, so the scope holds the generation of this sign-out and
    // not the one before it.
    startUserChange();
    const Scope scope{this, m_generation};
    auto sessionCleared = std::make_shared<bool>(false);
    QPointer<AuthStateNotifier> self(this);
    auto step = m_storageChain.enqueue<bool>(
        [self, taken = scope.taken, cleanup, sessionCleared]() -> QCoro::Task<bool> {
            if (!self) {
                // The queued lambda is not itself a coroutine, so this branch must also return a
                // task; the lambda called here captures nothing.
                return [](std::function<QCoro::Task<bool>()>) -> QCoro::Task<bool> {
                    co_return false;
                }(cleanup);
            }
            return self->clearSessionThenLocalData(taken, cleanup, sessionCleared);
        });
    bool cleanedUp = false;
    std::exception_ptr failure;
    try {
        cleanedUp = co_await step;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isStorageClearFailure(failure)) {
        if (!scope.current()) {
            co_return LocalDataCleanupResult::stale;
        }
        IdentityCheck blocked = blockLocalStorage(scope.taken);
        if (blocked && onCleanupScope) {
            onCleanupScope(blocked);
        }
        co_return LocalDataCleanupResult::failed;
    }
    if (failure) {
        qCWarning(lcAuthService).noquote()
            << QStringLiteral("本机非认证数据清理未完成: ") + failureTypeName(failure);
        cleanedUp = false;
    }
    if (!scope.current()) {
        co_return LocalDataCleanupResult::stale;
    }
    // A failed cleanup still signs out in memory, because the stored session no longer exists; the
    // result is then failed, not completed.
    if (*sessionCleared) {
        clearMemoryData();
        const IdentityCheck after = captureLocalIdentityScope();
        if (onCleanupScope) {
            onCleanupScope(after);
        }
        setState(AuthStatus::unauthenticated);
        // The callback and the state change may have run code that started another session, so the
        // scope is checked once more.
        if (!after()) {
            co_return LocalDataCleanupResult::stale;
        }
    }
    co_return *sessionCleared&& cleanedUp ? LocalDataCleanupResult::completed
                                          : LocalDataCleanupResult::failed;
}

QCoro::Task<bool>
AuthStateNotifier::clearSessionThenLocalData(qint64 taken,
                                             std::function<QCoro::Task<bool>()> cleanup,
                                             std::shared_ptr<bool> sessionCleared) {
    const Scope scope{this, taken};
    if (!scope.current()) {
        co_return false;
    }
    // A throw here skips both the flag and the cleanup, so local data is not removed while the
    // session is still stored.
    co_await clearStorageOrThrow();
    *sessionCleared = true;
    co_return co_await cleanup();
}
