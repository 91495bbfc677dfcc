/*
 * Builds caption segments and rows for the tests from a few values and fills in the rest with
 * defaults for a completed caption. A Spoken describes one source segment; source turns it into a
 * segment, translation makes a segment that points back at a source by id, and row joins the two.
 * fillReducer sends such pairs through a CaptionReducer instead of building rows directly.
 */
#pragma once

#include "app/core/CaptionReducer.h"
#include "app/models/CaptionRow.h"
#include "app/models/CaptionSegment.h"

#include <optional>

namespace captionfixtures {

// Filled by position, as in {id, text, status, speaker, epoch, audio, revision}, so a new field
// belongs at the end: one put in the middle would shift the values behind it.
struct Spoken {
    QString id;
    QString text;
    CaptionStatus status = CaptionStatus::completed;
    std::optional<qint64> speaker = 1;
    qint64 epoch = 0;
    QString audio = QStringLiteral("system");
    qint64 revision = 1;
};

inline CaptionSegment source(const Spoken& s) {
    return CaptionSegment(s.id, CaptionKind::source, s.epoch, s.audio, s.revision, s.text, s.status,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          QStringLiteral("en"), s.speaker, std::nullopt);
}

inline CaptionSegment translation(const QString& id, const QString& sourceId, const QString& text,
                                  CaptionStatus status = CaptionStatus::completed,
                                  qint64 revision = 1, qint64 epoch = 0,
                                  const QString& audio = QStringLiteral("system")) {
    return CaptionSegment(id, CaptionKind::translation, epoch, audio, revision, text, status,
                          sourceId, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("zh"),
                          std::nullopt, std::nullopt);
}

// A row of a source and, when given, its translation.
inline CaptionRow row(const Spoken& s, const std::optional<QString>& translated = std::nullopt,
                      CaptionStatus translationStatus = CaptionStatus::completed) {
    std::vector<CaptionSegment> translations;
    if (translated) {
        // The translation takes the epoch and audio of its source but stays at revision 1,
        // whatever s.revision is.
        translations.push_back(translation(s.id + QStringLiteral("-t"), s.id, *translated,
                                           translationStatus, 1, s.epoch, s.audio));
    }
    return CaptionRow(source(s), std::move(translations));
}

// A lone translation whose source has not arrived.
inline CaptionRow loneTranslation(const QString& id, const QString& text) {
    return CaptionRow(std::nullopt, {translation(id, QStringLiteral("missing"), text)});
}

// `count` settled rows, each a source with its translation.
inline void fillReducer(CaptionReducer& reducer, int count, int firstRevision = 1) {
    for (int i = 0; i < count; ++i) {
        // A count of 2 applies s-0, s-0-t, s-1 and s-1-t, in that order. The ids depend on i
        // alone, so a second call with a higher firstRevision sends the same segments as newer
        // revisions.
        const QString id = QStringLiteral("s-%1").arg(i);
        reducer.apply(source({id, QStringLiteral("Sentence %1").arg(i), CaptionStatus::completed, 1,
                              0, QStringLiteral("system"), firstRevision}));
        reducer.apply(translation(id + QStringLiteral("-t"), id, QStringLiteral("句子 %1").arg(i),
                                  CaptionStatus::completed, firstRevision));
    }
}

} // namespace captionfixtures
