#include "app/core/repositories/CaptionRepository.h"

#include "app/core/AppLogging.h"
#include "app/core/CaptionHistoryTexts.h"
#include "app/core/database/CaptionSessionsCompanion.h"
#include "app/core/database/DatabaseSchema.h"
#include "app/core/database/RowReader.h"
#include "app/core/database/SqlWriter.h"
#include "app/core/repositories/CaptionCheckpointWriter.h"
#include "app/core/repositories/CaptionPayload.h"
#include "app/core/repositories/StoredCaptionRows.h"

#include "toolkit/core/Errors.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace {

const QString kActive = QStringLiteral("active");

CaptionSession owned(SQLite::Database& db, const QString& userId, const QString& sessionKey) {
    SQLite::Statement query(db,
                            "SELECT * FROM caption_sessions WHERE session_key = ? AND user_id = ?");
    sql::bind(query, 1, sessionKey);
    sql::bind(query, 2, userId);
    if (!query.executeStep()) {
        throw toolkit::StateError(QStringLiteral("No caption session of this user has that key"));
    }
    return RowReader::captionSession(query);
}

// The stored segments of a session taken by a new reducer in their order, as if applied
// one by one.
std::shared_ptr<CaptionReducer> loadStored(StoredCaptionRows& rows) {
    auto reducer = std::make_shared<CaptionReducer>();
    reducer->load(rows.size(), [&rows](std::size_t i) { return rows.take(i); });
    return reducer;
}

bool sameSegment(const CaptionSegment& a, const CaptionSegment& b) {
    return a.id() == b.id() && a.kind() == b.kind() && a.epoch() == b.epoch() &&
           a.audioSource() == b.audioSource() && a.revision() == b.revision() &&
           a.text() == b.text() && a.status() == b.status() &&
           a.sourceSegmentId() == b.sourceSegmentId() && a.itemId() == b.itemId() &&
           a.previousItemId() == b.previousItemId() && a.responseId() == b.responseId() &&
           a.language() == b.language() && a.speakerId() == b.speakerId() &&
           a.speakerKey() == b.speakerKey();
}

std::size_t storedCount(SQLite::Database& db, const QString& sessionKey) {
    SQLite::Statement count(db, "SELECT COUNT(*) FROM caption_segments WHERE session_key = ?");
    sql::bind(count, 1, sessionKey);
    return count.executeStep() ? static_cast<std::size_t>(count.getColumn(0).getInt64()) : 0;
}

// Writes the held segments the store may lack; true when the store then holds exactly the
// held rows, so the held texts are the session's. False for a session no longer active.
bool writeHeld(SQLite::Database& db, StatementCache& statements, const QString& userId,
               const QString& sessionKey, const CaptionRepository::HeldCaptions& held) {
    CaptionCheckpointWriter writer(db, statements, userId, sessionKey);
    const std::vector<CaptionSegment> segments = held.frozen->segments();
    if (held.unstored) {
        std::vector<CaptionSegment> unstored;
        unstored.reserve(held.unstored->size());
        for (const std::size_t position : *held.unstored) {
            unstored.push_back(segments.at(position));
        }
        const auto positionOf = [&held](std::size_t i, const QString&) {
            return std::optional<qint64>(static_cast<qint64>(held.unstored->at(i)));
        };
        if (!writer.writeRows(unstored, 0, unstored.size(), positionOf)) {
            return false;
        }
        // Every other row was stored as it is held; a count that differs means rows went
        // missing (or others came), so all of them are written.
        if (storedCount(db, sessionKey) == segments.size()) {
            return true;
        }
    }
    const auto ownPosition = [](std::size_t i, const QString&) {
        return std::optional<qint64>(static_cast<qint64>(i));
    };
    if (!writer.writeRows(segments, 0, segments.size(), ownPosition)) {
        return false;
    }
    return storedCount(db, sessionKey) == segments.size();
}

// The session's history entry, when it has text, and its row closed.
std::optional<HistoryEntry> closeSession(SQLite::Database& db, const CaptionSession& session,
                                         const QString& userId, qint64 endedAt,
                                         const QString& outcome, bool tailComplete,
                                         const QString& original, const QString& translated) {
    const bool hasText = !original.isEmpty() || !translated.isEmpty();
    std::optional<HistoryEntry> entry;
    if (hasText) {
        entry = AppDatabase::addHistoryEntryIn(
            db, HistoryEntriesCompanion::insert(
                    session.startedAt, session.sourceLanguage, session.targetLanguage, original,
                    translated, userId, std::optional<qint64>(endedAt),
                    CaptionRepository::preview(original), CaptionRepository::preview(translated)));
    }
    CaptionSessionsCompanion close;
    close.endedAt = std::optional<qint64>(endedAt);
    close.outcome = outcome;
    close.tailComplete = tailComplete;
    close.historyEntryId = entry ? std::optional<qint64>(entry->id) : std::nullopt;
    SqlWriter::update(db, DatabaseSchema::captionSessions(), close.columns(), "session_key = ?",
                      {sql::value(session.sessionKey)});
    return entry;
}

// The finish steps inside the caller's transaction.
std::optional<HistoryEntry> finishIn(SQLite::Database& db, StatementCache& statements,
                                     const QString& userId, const QString& sessionKey,
                                     qint64 endedAt, const QString& outcome, bool tailComplete,
                                     const CaptionRepository::HeldCaptions* held = nullptr) {
    const CaptionSession session = owned(db, userId, sessionKey);
    if (session.historyEntryId) {
        auto entry = AppDatabase::historyEntryById(db, *session.historyEntryId, userId);
        if (!entry) {
            throw toolkit::StateError(QStringLiteral("The session's history entry is missing"));
        }
        return entry;
    }
    // The writer's own segments are what the rows now hold: nothing is read back.
    if (held && writeHeld(db, statements, userId, sessionKey, *held)) {
        return closeSession(db, session, userId, endedAt, outcome, tailComplete,
                            CaptionHistoryTexts::original(held->rows),
                            CaptionHistoryTexts::translated(held->rows));
    }
    StoredCaptionRows rows = StoredCaptionRows::open(db, sessionKey);
    auto stored = loadStored(rows);
    CaptionReducer& reducer = *stored;
    reducer.freeze();

    // Rewrite each stored payload from the frozen reducer (partial ones become incomplete).
    // When every row is stored under its own segment's key (keys are distinct), each key's
    // segment in the reducer is its row's, changed by freezing only when it was partial, so
    // a row whose payload is the writer's own text for it stays as it is. The other rows
    // are read again, and written out only when their text is not what would be written.
    SQLite::Statement rewrite(db, "UPDATE caption_segments SET payload = ? WHERE session_key = ? "
                                  "AND segment_key = ?");
    const std::string sessionKeyText = sessionKey.toStdString();
    const bool ownKeys = rows.ownKeys();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const StoredCaptionRow& row = rows.row(i);
        if (ownKeys && row.canonical && !row.partial) {
            continue;
        }
        const auto [key, text] = rows.stored(i);
        // Row keys are distinct and each must name a segment, so these are all of them.
        const CaptionSegment* current =
            reducer.segmentFor(QString::fromUtf8(key.data(), qsizetype(key.size())));
        if (!current) {
            throw toolkit::FormatError(
                QStringLiteral("A stored caption row does not match its payload"));
        }
        std::optional<CaptionSegment> own;
        if (!ownKeys && row.canonical) {
            own = CaptionPayload::decode(text);
            if (sameSegment(*current, *own)) {
                continue;
            }
        }
        const std::string payload = CaptionPayload::encode(*current);
        if (own ? payload == CaptionPayload::encode(*own) : payload == text) {
            continue;
        }
        rewrite.bindNoCopy(1, payload);
        rewrite.bindNoCopy(2, sessionKeyText);
        rewrite.bindNoCopy(3, key);
        rewrite.exec();
        rewrite.reset();
    }

    // Every row names a segment and no two the same, so the reducer holds exactly the rows'
    // segments: the session has text when either joined text is not empty.
    return closeSession(db, session, userId, endedAt, outcome, tailComplete, reducer.originalText(),
                        reducer.translatedText());
}

} // namespace

CaptionRepository::CaptionRepository(std::shared_ptr<AppDatabase> database)
    : m_database(std::move(database)) {}

std::optional<QString> CaptionRepository::preview(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    constexpr qsizetype kLimit = 100;
    qsizetype codePoints = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (codePoints == kLimit) {
            return text.left(i) + QChar(0x2026);
        }
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++codePoints;
    }
    return text;
}

QCoro::Task<void> CaptionRepository::begin(QString sessionKey, QString userId, qint64 startedAt,
                                           QString sourceLanguage, QString targetLanguage) {
    if (userId.isEmpty()) {
        throw std::invalid_argument("A session needs its original owner.");
    }
    auto task = m_database->run<void>([=](SQLite::Database& db) {
        SqlWriter::insert(db, DatabaseSchema::captionSessions(),
                          CaptionSessionsCompanion::insert(sessionKey, userId, startedAt,
                                                           sourceLanguage, targetLanguage)
                              .columns(),
                          SqlWriter::InsertMode::orIgnore);
        const CaptionSession session = owned(db, userId, sessionKey);
        if (session.startedAt != startedAt || session.sourceLanguage != sourceLanguage ||
            session.targetLanguage != targetLanguage) {
            throw toolkit::StateError(QStringLiteral("Session identity mismatch"));
        }
    });
    co_await std::move(task);
}

QCoro::Task<void> CaptionRepository::checkpoint(QString userId, QString sessionKey,
                                                std::vector<CaptionSegment> segments,
                                                QHash<QString, qint64> ordinals) {
    auto database = m_database;
    if (segments.empty()) {
        auto task =
            database->run<void>([=](SQLite::Database& db) { owned(db, userId, sessionKey); });
        co_await std::move(task);
        co_return;
    }
    // One job writes every chunk, each in its own transaction committed before the next
    // starts; a failed chunk rolls back alone and ends the job, so later chunks are not
    // attempted. Statements posted meanwhile run after it.
    auto shared = std::make_shared<const std::vector<CaptionSegment>>(std::move(segments));
    auto numbers = std::make_shared<const QHash<QString, qint64>>(std::move(ordinals));
    auto task = database->runWithCache<void>([=](SQLite::Database& db, StatementCache& statements) {
        CaptionCheckpointWriter writer(db, statements, userId, sessionKey);
        for (std::size_t begin = 0; begin < shared->size(); begin += kCheckpointChunk) {
            const std::size_t end = std::min(shared->size(), begin + kCheckpointChunk);
            if (!writer.writeChunk(*shared, begin, end, *numbers)) {
                return;
            }
        }
    });
    co_await std::move(task);
}

QCoro::Task<std::optional<HistoryEntry>> CaptionRepository::finish(QString userId,
                                                                   QString sessionKey,
                                                                   qint64 endedAt, QString outcome,
                                                                   bool tailComplete) {
    return m_database->transactionWithCache<std::optional<HistoryEntry>>(
        [=](SQLite::Database& db, StatementCache& statements) {
            return finishIn(db, statements, userId, sessionKey, endedAt, outcome, tailComplete);
        });
}

QCoro::Task<std::optional<HistoryEntry>>
CaptionRepository::finish(QString userId, QString sessionKey, qint64 endedAt, QString outcome,
                          bool tailComplete, std::shared_ptr<const HeldCaptions> held) {
    return m_database->transactionWithCache<std::optional<HistoryEntry>>(
        [=](SQLite::Database& db, StatementCache& statements) {
            return finishIn(db, statements, userId, sessionKey, endedAt, outcome, tailComplete,
                            held.get());
        });
}

QCoro::Task<std::shared_ptr<CaptionReducer>> CaptionRepository::read(QString userId,
                                                                     QString sessionKey) {
    return m_database->run<std::shared_ptr<CaptionReducer>>([=](SQLite::Database& db) {
        owned(db, userId, sessionKey);
        StoredCaptionRows rows = StoredCaptionRows::open(db, sessionKey);
        return loadStored(rows);
    });
}

QCoro::Task<void> CaptionRepository::recoverInterrupted(QString userId) {
    // One job, one transaction per session. A session whose payloads cannot be read rolls
    // back alone and the others still close; a failure of the database itself (a write
    // refused, a full disk) ends the call and is passed on, so no session is left open while
    // the caller believes them closed.
    return m_database->runWithCache<void>([userId](SQLite::Database& db, StatementCache& kept) {
        std::vector<CaptionSession> open;
        {
            SQLite::Statement query(
                db, "SELECT * FROM caption_sessions WHERE user_id = ? AND outcome = ?");
            sql::bind(query, 1, userId);
            sql::bind(query, 2, kActive);
            while (query.executeStep()) {
                open.push_back(RowReader::captionSession(query));
            }
        }
        for (const CaptionSession& session : open) {
            try {
                SQLite::Transaction transaction(db);
                finishIn(db, kept, userId, session.sessionKey,
                         session.lastActivityAt.value_or(session.startedAt),
                         QStringLiteral("interrupted"), false);
                transaction.commit();
            } catch (const toolkit::FormatError& error) {
                // One unreadable session must not keep the others, or the user's history,
                // closed; it stays as it is.
                qCWarning(lcAppDatabase)
                    << "CaptionRepository: an interrupted session could not be closed and is "
                       "left as it is:"
                    << error.what();
            }
        }
    });
}

QCoro::Task<std::optional<CaptionSession>>
CaptionRepository::sessionForHistory(QString userId, qint64 historyEntryId) {
    return m_database->run<std::optional<CaptionSession>>(
        [=](SQLite::Database& db) -> std::optional<CaptionSession> {
            SQLite::Statement query(db, "SELECT * FROM caption_sessions WHERE user_id = ? AND "
                                        "history_entry_id = ?");
            sql::bind(query, 1, userId);
            sql::bind(query, 2, historyEntryId);
            if (!query.executeStep()) {
                return std::nullopt;
            }
            CaptionSession session = RowReader::captionSession(query);
            if (query.executeStep()) {
                throw toolkit::StateError(
                    QStringLiteral("More than one caption session names that history entry"));
            }
            return session;
        });
}
