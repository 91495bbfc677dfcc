#pragma once

#include "app/models/SummaryType.h"

#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// One entry's summaries in the order their kinds were added.
using SummaryTexts = std::vector<std::pair<SummaryType, QString>>;

// The signed-in user's AI summaries by history entry, the generations running, and the last
// failure. Never changed in place: every change builds a new one.
struct AISummaryState {
    // An entry is present only while it has a summary.
    std::map<qint64, SummaryTexts> summaries;
    // An entry is present only while one of its generations runs.
    std::map<qint64, std::set<SummaryType>> loadingTasks;
    std::optional<QString> error;

    struct Changes {
        std::optional<std::map<qint64, SummaryTexts>> summaries = std::nullopt;
        std::optional<std::map<qint64, std::set<SummaryType>>> loadingTasks = std::nullopt;
        // Always replaces the error: a change that names none clears it.
        std::optional<QString> error = std::nullopt;
    };
    AISummaryState copyWith(Changes changes) const;

    std::optional<QString> getSummary(qint64 historyId, SummaryType type) const;
    bool hasSummary(qint64 historyId, SummaryType type) const;
    bool isGenerating(qint64 historyId, SummaryType type) const;
    SummaryTexts getAllSummaries(qint64 historyId) const;

    // The summaries with `text` set for this entry and kind (added last when new).
    std::map<qint64, SummaryTexts> withSummary(qint64 historyId, SummaryType type,
                                               const QString& text) const;
    // The summaries without this entry's kind; an entry left with none is dropped.
    std::map<qint64, SummaryTexts> withoutSummary(qint64 historyId, SummaryType type) const;

    friend bool operator==(const AISummaryState&, const AISummaryState&) = default;
};
