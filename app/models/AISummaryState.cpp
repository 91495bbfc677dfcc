/*
 * Lookups and copy-on-change edits for one immutable snapshot of AI summaries. The two edit
 * methods return only a new summaries map; it takes effect once a caller passes it through
 * copyWith, which builds the next state. No method changes the object it is called on, so an older
 * snapshot stays valid beside the newer one.
 */
#include "app/models/AISummaryState.h"

#include <algorithm>

// An unset map keeps the current one, while a set but empty map clears it, so "no change" and "now
// empty" stay distinct.
AISummaryState AISummaryState::copyWith(Changes changes) const {
    AISummaryState next;
    next.summaries = changes.summaries ? std::move(*changes.summaries) : summaries;
    next.loadingTasks = changes.loadingTasks ? std::move(*changes.loadingTasks) : loadingTasks;
    next.error = std::move(changes.error);
    return next;
}

std::optional<QString> AISummaryState::getSummary(qint64 historyId, SummaryType type) const {
    const auto entry = summaries.find(historyId);
    if (entry == summaries.end()) {
        return std::nullopt;
    }
    for (const auto& [kind, text] : entry->second) {
        if (kind == type) {
            return text;
        }
    }
    return std::nullopt;
}

bool AISummaryState::hasSummary(qint64 historyId, SummaryType type) const {
    return getSummary(historyId, type).has_value();
}

bool AISummaryState::isGenerating(qint64 historyId, SummaryType type) const {
    const auto entry = loadingTasks.find(historyId);
    return entry != loadingTasks.end() && entry->second.count(type) > 0;
}

SummaryTexts AISummaryState::getAllSummaries(qint64 historyId) const {
    const auto entry = summaries.find(historyId);
    return entry == summaries.end() ? SummaryTexts{} : entry->second;
}

std::map<qint64, SummaryTexts> AISummaryState::withSummary(qint64 historyId, SummaryType type,
                                                           const QString& text) const {
    std::map<qint64, SummaryTexts> next = summaries;
    // Creates the entry when it is new. That keeps the no-empty-entries rule because a text is
    // stored in it on both paths below.
    SummaryTexts& texts = next[historyId];
    const auto existing = std::find_if(texts.begin(), texts.end(),
                                       [type](const auto& pair) { return pair.first == type; });
    if (existing != texts.end()) {
        // Overwriting in place keeps the kind's position in the order.
        existing->second = text;
    } else {
        texts.emplace_back(type, text);
    }
    return next;
}

std::map<qint64, SummaryTexts> AISummaryState::withoutSummary(qint64 historyId,
                                                              SummaryType type) const {
    std::map<qint64, SummaryTexts> next = summaries;
    const auto entry = next.find(historyId);
    if (entry == next.end()) {
        return next;
    }
    std::erase_if(entry->second, [type](const auto& pair) { return pair.first == type; });
    if (entry->second.empty()) {
        next.erase(entry);
    }
    return next;
}
