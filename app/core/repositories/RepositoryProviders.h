/*
 * Builds the history, summary and caption repositories on demand, each around the database that
 * the same watched provider returns, so they work on one shared AppDatabase. Being inline, each
 * provider is a single object however many sources include the header.
 */
#pragma once

#include "app/core/database/AppDatabaseProvider.h"
#include "app/core/repositories/CaptionRepository.h"
#include "app/core/repositories/HistoryRepository.h"
#include "app/core/repositories/SummaryRepository.h"

#include "toolkit/state/Provider.h"

#include <memory>

// Each repository wraps the database of appDatabaseProvider; a rebuilt database cell gives
// new repositories.
inline const toolkit::state::Provider<std::shared_ptr<HistoryRepository>> historyRepositoryProvider(
    [](toolkit::state::Ref& ref) {
        // A repository already handed out keeps the database it was built with; code that must
        // follow a rebuilt one has to ask the provider again.
        return std::make_shared<HistoryRepository>(ref.watch(appDatabaseProvider));
    },
    QStringLiteral("historyRepositoryProvider"));

inline const toolkit::state::Provider<std::shared_ptr<SummaryRepository>> summaryRepositoryProvider(
    [](toolkit::state::Ref& ref) {
        return std::make_shared<SummaryRepository>(ref.watch(appDatabaseProvider));
    },
    QStringLiteral("summaryRepositoryProvider"));

inline const toolkit::state::Provider<std::shared_ptr<CaptionRepository>> captionRepositoryProvider(
    [](toolkit::state::Ref& ref) {
        return std::make_shared<CaptionRepository>(ref.watch(appDatabaseProvider));
    },
    QStringLiteral("captionRepositoryProvider"));
