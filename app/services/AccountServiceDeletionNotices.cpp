/*
 * Forwards both deletion-notice calls to the account service, keeping it alive through a local
 * pointer while suspended; registration drops the returned capability.
 */
#include "app/services/AccountServiceDeletionNotices.h"

#include "app/services/AccountService.h"

QCoro::Task<void> AccountServiceDeletionNotices::registerDeletionNoticeCapability() {
    auto service = m_service;
    co_await service->registerDeletionNoticeCapability();
}

QCoro::Task<std::optional<AccountDeletionNoticeState>>
AccountServiceDeletionNotices::getDeletionNoticeStatus() {
    auto service = m_service;
    co_return co_await service->getDeletionNoticeStatus();
}
