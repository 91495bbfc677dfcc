/*
 * Adapts the account service to the DeletionNoticeApi interface, sharing ownership of it, so code
 * that needs only deletion notices does not depend on the whole account client.
 */
#pragma once

#include "app/services/DeletionNoticeApi.h"

#include <memory>

class AccountService;

// The deletion-notice calls of the account service.
class AccountServiceDeletionNotices final : public DeletionNoticeApi {
public:
    explicit AccountServiceDeletionNotices(std::shared_ptr<AccountService> service)
        : m_service(std::move(service)) {}

    QCoro::Task<void> registerDeletionNoticeCapability() override;
    QCoro::Task<std::optional<AccountDeletionNoticeState>> getDeletionNoticeStatus() override;

private:
    std::shared_ptr<AccountService> m_service;
};
