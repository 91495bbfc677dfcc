#pragma once

#include "app/core/repositories/SummaryRepository.h"
#include "app/models/AISummaryState.h"
#include "app/services/AISummaryService.h"
#include "toolkit/async/LifetimeGuard.h"
#include "toolkit/state/Ref.h"
#include "toolkit/state/StateNotifier.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class AuthStateNotifier;

// The signed-in user's AI summaries: generates one per entry and kind at a time, stores,
// edits and deletes them, and fills itself from the store at every sign-in change. Its
// operations never fail to the caller; a failure becomes the state's error. A result that
// lands after the user changed is dropped.
class AISummaryNotifier : public toolkit::state::StateNotifier<AISummaryState> {
public:
    AISummaryNotifier(toolkit::state::Ref ref, std::shared_ptr<AISummaryService> service,
                      std::shared_ptr<SummaryRepository> repository);

    QCoro::Task<void> generateSummary(qint64 historyId, QString language, SummaryType type,
                                      QString text);
    // True only once the store holds the change; a failure is also the state's error.
    QCoro::Task<bool> updateSummary(qint64 historyId, QString text, SummaryType type);
    QCoro::Task<bool> deleteSummary(qint64 historyId, SummaryType type);
    void clearError();

private:
    void handleAuthChange();
    QCoro::Task<void> loadLocalSummaries(QString userId, qint64 load);
    void startLoad();
    void setLoading(qint64 historyId, SummaryType type, bool running,
                    std::optional<QString> error = std::nullopt);
    void setError(const QString& error);
    std::shared_ptr<AuthStateNotifier> authNotifier() const;
    void onDisposed() override { m_guard.expire(); }

    toolkit::state::Ref m_ref;
    std::shared_ptr<AISummaryService> m_service;
    std::shared_ptr<SummaryRepository> m_repository;
    std::optional<QString> m_userId;
    qint64 m_loadGeneration = 0;
    // Counts stored changes, so a load that read the store before one of them is read again.
    qint64 m_storedChanges = 0;
    toolkit::LifetimeGuard m_guard;
};
