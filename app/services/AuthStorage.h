/*
 * Declares the asynchronous storage operations that sign-in relies on, as pure virtual methods, so
 * the state code can work with any implementation; reads of the session and login info can come
 * back empty.
 */
#pragma once

#include "app/models/SessionCredentials.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>

// What the sign-in state needs of the keychain and preference store.
class AuthStorage {
public:
    // Virtual so that deleting an implementation through this interface runs its own destructor.
    virtual ~AuthStorage() = default;

    virtual QCoro::Task<bool> isSessionRestoreBlocked() = 0;
    virtual QCoro::Task<std::optional<SessionCredentials>> readSession() = 0;
    virtual QCoro::Task<std::optional<nlohmann::ordered_json>> getLoginInfo() = 0;
    virtual QCoro::Task<bool> saveSession(SessionCredentials credentials) = 0;
    virtual QCoro::Task<bool> clearLoginInfo() = 0;
    virtual QCoro::Task<bool> prepareStableUpgrade(SessionCredentials credentials) = 0;
    virtual QCoro::Task<bool> hasStableUpgradePending(SessionCredentials credentials) = 0;
    virtual QCoro::Task<QString> getOrCreateDeviceId() = 0;
};
