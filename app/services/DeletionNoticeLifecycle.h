#pragma once

#include "app/models/AccountDeletionNoticeState.h"
#include "app/models/LocalDataCleanupResult.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class AuthStateNotifier;
class DeletionNoticeApi;
class SecureStorageService;

// Acts on the service's answer about this device's deletion notice: a recovery deletes the
// capability, a final deletion removes the local data. Fails with LocalDataCleanupException
// when that clean-up did not finish.
QCoro::Task<std::optional<AccountDeletionNoticeState>> processDeletionNotice(
    std::function<QCoro::Task<LocalDataCleanupResult>()> cleanup,
    std::function<QCoro::Task<void>()> deleteCapability, std::function<bool()> isCurrent,
    std::function<QCoro::Task<std::optional<AccountDeletionNoticeState>>()> queryStatus);

// The notice check while nobody is signed in, over the sign-in state, the service, the keychain
// and the database (looked up when a clean-up runs).
QCoro::Task<std::optional<AccountDeletionNoticeState>>
checkDeletionNotice(std::shared_ptr<AuthStateNotifier> auth, std::shared_ptr<DeletionNoticeApi> api,
                    std::shared_ptr<SecureStorageService> storage,
                    std::function<std::shared_ptr<AppDatabase>()> database);

// A clean-up the user confirmed, run only while the caller's scope still holds.
QCoro::Task<LocalDataCleanupResult>
runScopedLocalDataCleanup(std::function<QCoro::Task<LocalDataCleanupResult>()> cleanup,
                          std::function<QCoro::Task<bool>()> confirm,
                          std::function<bool()> isCurrentScope,
                          std::function<QCoro::Task<void>()> prepare);
