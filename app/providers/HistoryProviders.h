#pragma once

#include "app/core/repositories/RepositoryProviders.h"
#include "app/models/HistoryContentState.h"
#include "app/providers/HistoryNotifier.h"
#include "toolkit/state/Provider.h"

#include <QDateTime>

#include <functional>
#include <optional>

// The local time the history filters count from; tests fix it.
inline const toolkit::state::Provider<std::function<QDateTime()>> historyClockProvider(
    [](toolkit::state::Ref&) { return std::function<QDateTime()>(&QDateTime::currentDateTime); },
    QStringLiteral("historyClockProvider"));

// The signed-in user's history list, kept for the run.
inline const toolkit::state::NotifierProvider<HistoryNotifier> historyNotifierProvider(
    [](toolkit::state::Ref& ref) {
        return std::make_shared<HistoryNotifier>(ref, ref.watch(historyRepositoryProvider),
                                                 ref.read(historyClockProvider));
    },
    QStringLiteral("historyNotifierProvider"));

// The entry open in the detail pane, if any.
inline const toolkit::state::StateProvider<std::optional<HistoryEntry>>
    selectedHistoryEntryProvider([](toolkit::state::Ref&) { return std::optional<HistoryEntry>(); },
                                 QStringLiteral("selectedHistoryEntryProvider"));

// Which history pane the workspace shows.
inline const toolkit::state::StateProvider<HistoryContentState>
    historyContentStateProvider([](toolkit::state::Ref&) { return HistoryContentState::list; },
                                QStringLiteral("historyContentStateProvider"));
