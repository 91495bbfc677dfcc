/*
 * Runs a user's crash recovery with a new try after a failure, and turns a stored session into a
 * reducer and its rows.
 */
#include "app/providers/CaptionSessionProviders.h"

#include "toolkit/state/ProviderContainer.h"

QCoro::Task<void> recoverCaptionSessions(toolkit::state::ProviderContainer& container,
                                         QString userId) {
    const auto member = captionRecoveryProvider(userId);
    auto recovery = container.future(member);
    // Only a failure already held here starts a new run; one that comes during the wait below
    // reaches the caller.
    if (recovery.hasError()) {
        container.invalidate(member);
        recovery = container.future(member);
    }
    co_await recovery;
}

QCoro::Task<std::optional<CaptionHistorySnapshot>>
loadCaptionHistorySnapshot(std::shared_ptr<CaptionRepository> repository, CaptionHistoryKey key) {
    auto session = co_await repository->sessionForHistory(key.userId, key.historyId);
    if (!session) {
        co_return std::nullopt;
    }
    auto reducer = co_await repository->read(key.userId, session->sessionKey);
    // Taken before the reducer is moved into the snapshot, as the move empties this pointer.
    CaptionRowList rows = reducer->rows();
    co_return CaptionHistorySnapshot{*session, std::move(reducer), std::move(rows)};
}
