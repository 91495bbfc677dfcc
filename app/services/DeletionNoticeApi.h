#pragma once

#include "app/models/AccountDeletionNoticeState.h"

#include <QCoroTask>

#include <optional>

// The two account-service calls of the deletion notices: registering this device's notice
// capability for the signed-in account, and asking (signed out) what became of the deletion.
class DeletionNoticeApi {
public:
    virtual ~DeletionNoticeApi() = default;
    virtual QCoro::Task<void> registerDeletionNoticeCapability() = 0;
    // No value: no capability stored, or the service knows none.
    virtual QCoro::Task<std::optional<AccountDeletionNoticeState>> getDeletionNoticeStatus() = 0;
};
