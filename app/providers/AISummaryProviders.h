/*
 * Wires the summary notifier into the provider system and derives small per-summary values from
 * its state. The three families take an entry id and a kind, watch the notifier's state and pick
 * out the text, its presence or the running mark. They are disposed once unused, while the
 * notifier itself stays.
 */
#pragma once

#include "app/core/repositories/RepositoryProviders.h"
#include "app/providers/AISummaryNotifier.h"
#include "app/providers/AISummaryServiceProvider.h"
#include "toolkit/state/Provider.h"

#include <optional>
#include <utility>

// The summary state of the signed-in user, kept for the run once a summary view asks for it.
inline const toolkit::state::NotifierProvider<AISummaryNotifier> aiSummaryProvider(
    [](toolkit::state::Ref& ref) {
        // The service is read once, but the repository is watched: when its provider changes, the
        // notifier is built anew, starts with an empty state and loads again.
        return std::make_shared<AISummaryNotifier>(ref, ref.read(aiSummaryServiceProvider),
                                                   ref.watch(summaryRepositoryProvider));
    },
    QStringLiteral("aiSummaryProvider"));

// A history entry and one kind of its summaries.
using SummaryKey = std::pair<qint64, SummaryType>;

// Labels a family member by its key; entry 42 gives "42, " followed by the kind's wire name.
inline QString describeSummaryKey(const SummaryKey& key) {
    return QStringLiteral("%1, %2").arg(key.first).arg(summaryTypeWireName(key.second));
}

inline const toolkit::state::ProviderFamily<std::optional<QString>, SummaryKey> summaryProvider(
    [](toolkit::state::Ref& ref, const SummaryKey& key) {
        // Watches the whole summary state, so a change to another entry also runs this lookup
        // again.
        return ref.watch(aiSummaryProvider).getSummary(key.first, key.second);
    },
    QStringLiteral("summaryProvider"), toolkit::state::autoDispose, &describeSummaryKey);

inline const toolkit::state::ProviderFamily<bool, SummaryKey> hasSummaryProvider(
    [](toolkit::state::Ref& ref, const SummaryKey& key) {
        return ref.watch(aiSummaryProvider).hasSummary(key.first, key.second);
    },
    QStringLiteral("hasSummaryProvider"), toolkit::state::autoDispose, &describeSummaryKey);

inline const toolkit::state::ProviderFamily<bool, SummaryKey> isGeneratingProvider(
    [](toolkit::state::Ref& ref, const SummaryKey& key) {
        return ref.watch(aiSummaryProvider).isGenerating(key.first, key.second);
    },
    QStringLiteral("isGeneratingProvider"), toolkit::state::autoDispose, &describeSummaryKey);
