#pragma once

#include "app/models/CaptionSegment.h"

#include <random>
#include <vector>

namespace testsupport {

// A synthetic live session, message by message: sources revised a few times while the next
// ones start, translations lagging behind their sources (some filed by the previous item,
// a few arriving first, a few moving to another source or losing it), epoch changes, and
// some revisions that touch segments long past.
struct SyntheticSessionOptions {
    int sources = 12000;
    int revisionsPerSource = 4;
    int revisionsPerTranslation = 3;
    unsigned seed = 7;
    // Extra churn: revisions that re-file a translation or change a source's item id.
    bool churn = true;
};

inline std::vector<CaptionSegment> syntheticSession(const SyntheticSessionOptions& options) {
    std::mt19937 random(options.seed);
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    std::vector<CaptionSegment> messages;
    messages.reserve(static_cast<std::size_t>(options.sources) *
                     (options.revisionsPerSource + options.revisionsPerTranslation + 1));
    const QString audio = QStringLiteral("system");
    auto text = [](int n, int revision) {
        return QStringLiteral("Sentence %1 of the talk, revision %2, with a few more words in it")
            .arg(n)
            .arg(revision);
    };
    qint64 epoch = 0;
    std::vector<qint64> epochOf(options.sources);
    auto sourceAt = [&](int n, int revision, bool last) {
        const QString item = QStringLiteral("item-%1").arg(n);
        std::optional<QString> itemId = item;
        if (options.churn && !last && chance(3)) {
            itemId = QStringLiteral("item-%1").arg(n + 1);
        }
        return CaptionSegment(
            QStringLiteral("s-%1").arg(n), CaptionKind::source, epochOf[n], audio, revision,
            text(n, revision), last ? CaptionStatus::completed : CaptionStatus::partial,
            std::nullopt, itemId, QStringLiteral("item-%1").arg(n - 1),
            QStringLiteral("resp-%1").arg(n), QStringLiteral("en"), n % 3, std::nullopt);
    };
    auto translationAt = [&](int n, int revision, bool last, bool byPrevious) {
        std::optional<QString> sourceId = QStringLiteral("s-%1").arg(n);
        std::optional<QString> previous;
        if (byPrevious) {
            sourceId.reset();
            previous = QStringLiteral("item-%1").arg(n);
        }
        if (options.churn && !last && chance(4)) {
            sourceId = QStringLiteral("s-%1").arg(std::max(0, n - 1 - int(random() % 40)));
        }
        return CaptionSegment(
            QStringLiteral("t-%1").arg(n), CaptionKind::translation, epochOf[n], audio, revision,
            QStringLiteral("Satz %1, Fassung %2").arg(n).arg(revision),
            last ? CaptionStatus::completed : CaptionStatus::partial, sourceId, std::nullopt,
            previous, std::nullopt, QStringLiteral("de"), std::nullopt, std::nullopt);
    };
    for (int n = 0; n < options.sources; ++n) {
        if (n > 0 && chance(1)) {
            ++epoch;
        }
        epochOf[n] = epoch;
        const bool byPrevious = chance(15);
        const bool translationFirst = options.churn && chance(2);
        if (translationFirst) {
            messages.push_back(translationAt(n, 1, false, byPrevious));
        }
        for (int r = 1; r <= options.revisionsPerSource; ++r) {
            messages.push_back(sourceAt(n, r, r == options.revisionsPerSource));
            // The previous sentence's translation follows while this one is being spoken.
            if (n > 0 && r <= options.revisionsPerTranslation) {
                const bool prevByPrevious = (n - 1) % 7 == 0;
                messages.push_back(
                    translationAt(n - 1, r, r == options.revisionsPerTranslation, prevByPrevious));
            }
        }
        if (options.churn && n > 50 && chance(2)) {
            // A late revision of a settled segment long past: only metadata may change.
            const int old = n - 1 - int(random() % 50);
            messages.push_back(sourceAt(old, options.revisionsPerSource + 10 + n, false));
        }
    }
    return messages;
}

} // namespace testsupport
