#pragma once

#include "app/core/CaptionReducer.h"
#include "app/core/CaptionRowList.h"
#include "app/core/database/AppDatabase.h"
#include "app/core/database/CaptionSession.h"
#include "app/models/CaptionSegment.h"
#include "app/models/HistoryEntry.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <SQLiteCpp/Database.h>

#include <memory>
#include <optional>
#include <vector>

// Keeps live caption sessions in the store so no caption is lost when a session ends
// badly, and turns a finished session into a history entry. Every operation is scoped to
// the user who began the session.
class CaptionRepository {
public:
    static constexpr std::size_t kCheckpointChunk = 200;

    // What the writer of a live session holds at its end: its frozen reducer, whose segments
    // are in the order its checkpoints numbered them (`segments()[i]` has ordinal i), and the
    // rows it forms of them, whose texts the history entry takes. Both are read on the
    // database thread: nothing changes a frozen reducer's segments, and a long session's
    // segments and texts take milliseconds to gather.
    struct HeldCaptions {
        std::shared_ptr<const CaptionReducer> frozen;
        // Places in the segments whose stored row may be missing or older, ascending; unset
        // when the writer cannot tell, and then every segment is written.
        std::optional<std::vector<std::size_t>> unstored;
        CaptionRowList rows;
    };

    explicit CaptionRepository(std::shared_ptr<AppDatabase> database);

    // Opens the session row, or confirms an existing one with the same identity.
    QCoro::Task<void> begin(QString sessionKey, QString userId, qint64 startedAt,
                            QString sourceLanguage, QString targetLanguage);
    // Upserts the segments in chunks of 200, one transaction each. `ordinals` is only read.
    QCoro::Task<void> checkpoint(QString userId, QString sessionKey,
                                 std::vector<CaptionSegment> segments,
                                 QHash<QString, qint64> ordinals);
    // Closes the session and makes its history entry, in one transaction; none when the
    // session has no caption text.
    QCoro::Task<std::optional<HistoryEntry>> finish(QString userId, QString sessionKey,
                                                    qint64 endedAt, QString outcome,
                                                    bool tailComplete = false);
    // The same after writing the held segments the store may lack (all of them when the
    // stored rows turn out not to be the held ones), in one transaction. The stored rows are
    // not read back unless the store holds rows that `held` lacks.
    QCoro::Task<std::optional<HistoryEntry>> finish(QString userId, QString sessionKey,
                                                    qint64 endedAt, QString outcome,
                                                    bool tailComplete,
                                                    std::shared_ptr<const HeldCaptions> held);
    // A new, open reducer holding the stored segments.
    QCoro::Task<std::shared_ptr<CaptionReducer>> read(QString userId, QString sessionKey);
    // Closes every open session of the user as "interrupted". A session whose payloads
    // cannot be read is logged and left as it is and the others go on; a database failure
    // is passed on.
    QCoro::Task<void> recoverInterrupted(QString userId);
    QCoro::Task<std::optional<CaptionSession>> sessionForHistory(QString userId,
                                                                 qint64 historyEntryId);

    // "…"-cut preview of at most 100 code points; none for an empty text.
    static std::optional<QString> preview(const QString& text);

private:
    std::shared_ptr<AppDatabase> m_database;
};
