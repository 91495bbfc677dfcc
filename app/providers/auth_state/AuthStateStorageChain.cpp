/*
 * Queues the clears and writes of the stored session and ties each write to the generation that
 * asked for it. `enqueueWrite` wraps a storage call in `chainedSessionWrite`, which checks the
 * generation before and after the write and clears the storage if it ended in between. Clears go
 * through `clearStoredSession`, and `clearStoredSessionOrBlock` turns their outcome into cleared,
 * superseded or blocked. Steps can outlive the notifier, so they hold the storage themselves and
 * test a `QPointer` before using the notifier.
 */
#include "app/providers/auth_state/AuthStateScope.h"

#include "app/services/AuthStorageClearException.h"

using namespace authstate;

// Every keychain write and clear of the sign-in state runs on one serial chain, so a write
// of an ended generation is undone before anything later is written.

namespace {

// The clear of a step that outlived its notifier; `mustClear` makes a kept session a failure.
QCoro::Task<void> clearAfterNotifierEnded(std::shared_ptr<AuthStorage> storage, bool mustClear) {
    if (!co_await storage->clearLoginInfo() && mustClear) {
        throw AuthStorageClearException();
    }
}

// Gives the queued lambda a task to return when there is nothing to write, so both its branches
// have the same type.
QCoro::Task<bool> storageChainFalse() {
    co_return false;
}

} // namespace

QCoro::Task<void> AuthStateNotifier::clearStorageOrThrow() {
    QPointer<AuthStateNotifier> self(this);
    auto storage = m_deps.storage;
    bool cleared = false;
    try {
        // A false answer and an exception are treated alike: both set the flag and end in
        // `AuthStorageClearException`.
        cleared = co_await storage->clearLoginInfo();
    } catch (...) {
        cleared = false;
    }
    if (self) {
        // A later successful clear resets the flag, which lets ordinary saves through again.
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
        // `self` is tested when the step's turn comes, not when it is queued, because the notifier
        // may have gone while earlier steps ran.
        return self ? self->clearStorageOrThrow() : clearAfterNotifierEnded(storage, true);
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
    // Other exceptions go to the caller. Only a failed clear can block, and only while the
    // generation holds, so an outdated sign-out cannot block a newer user.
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
QCoro::Task<bool> chainedSessionWrite(QPointer<AuthStateNotifier> self,
                                      std::shared_ptr<AuthStorage> storage, qint64 taken,
                                      bool clearFailed, std::function<QCoro::Task<bool>()> write,
                                      std::function<QCoro::Task<void>()> clear) {
    // False for a destroyed notifier as well as for an ended generation.
    const auto current = [&] { return self && self->isCurrentGeneration(taken); };
    if (!current()) {
        co_return false;
    }
    // An ended generation answers false above, without an error; a current one throws here if the
    // old session may still be in storage.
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
    // For example, a write queued for generation 4 that finishes after the notifier moved to 5 is
    // cleared again and answers false. If that clear fails, its exception takes the place of the
    // answer.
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
            return storageChainFalse();
        }
        // The flag is read when the step runs, so the result of a clear queued ahead of this write
        // counts.
        return chainedSessionWrite(
            self, storage, taken, refuseAfterFailedClear && self->m_storageClearFailed, write,
            [self, storage] {
                // With the notifier gone, a clear that answers false is ignored, as `mustClear` is
                // false.
                return self ? self->clearStorageOrThrow() : clearAfterNotifierEnded(storage, false);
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
    // Passing false lets the upgrade run after a failed clear, but the storage's own restore block
    // still stops it.
    auto future = enqueueWrite(taken, false,
                               [storage, record] { return storage->prepareStableUpgrade(record); });
    co_return co_await future;
}
