#include "app/core/repositories/CaptionRepository.h"

#include "app/core/AppLogging.h"
#include "app/core/database/CaptionSessionsCompanion.h"
#include "app/core/database/DatabaseSchema.h"
#include "app/core/database/RowReader.h"
#include "app/core/database/SqlWriter.h"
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

// The stored segments of a session applied to a new reducer in ordinal order; the rows
// are kept in `kept` when given, in no particular order.
std::shared_ptr<CaptionReducer> readStored(SQLite::Database& db, const QString& sessionKey,
                                           std::vector<StoredCaptionRow>* kept = nullptr) {
    std::vector<StoredCaptionRow> rows = readStoredCaptionRows(db, sessionKey);
    // Rows of equal ordinal keep the order SQLite gave them.
    std::vector<std::pair<qint64, std::size_t>> order;
    order.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        order.emplace_back(rows[i].ordinal, i);
    }
    std::sort(order.begin(), order.end());
    auto reducer = std::make_shared<CaptionReducer>();
    reducer->reserve(rows.size());
    for (const auto& [ordinal, index] : order) {
        reducer->apply(*rows[index].segment);
    }
    if (kept) {
        *kept = std::move(rows);
    }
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

// The finish steps inside the caller's transaction.
std::optional<HistoryEntry> finishIn(SQLite::Database& db, const QString& userId,
                                     const QString& sessionKey, qint64 endedAt,
                                     const QString& outcome, bool tailComplete) {
    const CaptionSession session = owned(db, userId, sessionKey);
    if (session.historyEntryId) {
        auto entry = AppDatabase::historyEntryById(db, *session.historyEntryId, userId);
        if (!entry) {
            throw toolkit::StateError(QStringLiteral("The session's history entry is missing"));
        }
        return entry;
    }
    std::vector<StoredCaptionRow> rows;
    auto stored = readStored(db, sessionKey, &rows);
    CaptionReducer& reducer = *stored;
    reducer.freeze();

    // Rewrite each stored payload from the frozen reducer (partial ones become incomplete).
    // A row whose text is the writer's own for the very segment the reducer holds is
    // already what would be written; only the others are written out and compared.
    SQLite::Statement rewrite(db, "UPDATE caption_segments SET payload = ? WHERE session_key = ? "
                                  "AND segment_key = ?");
    const std::string sessionKeyText = sessionKey.toStdString();
    bool hasText = false;
    for (const StoredCaptionRow& row : rows) {
        // Row keys are distinct and each must name a segment, so these are all of them.
        const CaptionSegment* current =
            reducer.segmentFor(QString::fromUtf8(row.key.data(), qsizetype(row.key.size())));
        if (!current) {
            throw toolkit::FormatError(
                QStringLiteral("A stored caption row does not match its payload"));
        }
        hasText = hasText || !current->text().isEmpty();
        if (row.canonical && sameSegment(*current, *row.segment)) {
            continue;
        }
        const std::string payload = CaptionPayload::encode(*current);
        if (row.canonical ? payload == CaptionPayload::encode(*row.segment)
                          : payload == row.payload) {
            continue;
        }
        rewrite.bindNoCopy(1, payload);
        rewrite.bindNoCopy(2, sessionKeyText);
        rewrite.bindNoCopy(3, row.key);
        rewrite.exec();
        rewrite.reset();
    }

    std::optional<HistoryEntry> entry;
    if (hasText) {
        const QString original = reducer.originalText();
        const QString translated = reducer.translatedText();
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
                      {sql::value(sessionKey)});
    return entry;
}

// Keys are ASCII but for their ids, so most need no conversion.
std::string utf8Of(const QString& text) {
    std::string out(static_cast<std::size_t>(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x80) {
            return text.toStdString();
        }
        out[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    return out;
}

// Writes the chunks of one checkpoint, each in its own transaction, with statements
// prepared once for all of them.
class CheckpointWriter {
public:
    CheckpointWriter(SQLite::Database& db, const QString& userId, const QString& sessionKey)
        : m_db(db)
        , m_sessionKey(sessionKey.toStdString())
        , m_userId(userId.toStdString())
        , m_outcome(db, "SELECT outcome FROM caption_sessions WHERE session_key = ? AND "
                        "user_id = ?")
        , m_touch(db, "UPDATE caption_sessions SET last_activity_at = ? WHERE session_key = ?")
        , m_upsert(db, "INSERT INTO caption_segments (session_key, segment_key, ordinal, "
                       "payload) VALUES (?, ?, ?, ?) ON CONFLICT (session_key, segment_key) DO "
                       "UPDATE SET session_key = excluded.session_key, segment_key = "
                       "excluded.segment_key, ordinal = excluded.ordinal, payload = "
                       "excluded.payload") {}

    // False when the session is no longer active: a finished session ignores late
    // checkpoints, and the chunks after this one would be ignored too.
    bool writeChunk(const std::vector<CaptionSegment>& segments, std::size_t begin, std::size_t end,
                    const QHash<QString, qint64>& ordinals);

private:
    bool isActive();

    SQLite::Database& m_db;
    const std::string m_sessionKey;
    const std::string m_userId;
    SQLite::Statement m_outcome;
    SQLite::Statement m_touch;
    SQLite::Statement m_upsert;
    std::string m_payload;
};

bool CheckpointWriter::isActive() {
    // The session must be the user's; only its outcome is needed here.
    m_outcome.reset();
    m_outcome.bindNoCopy(1, m_sessionKey);
    m_outcome.bindNoCopy(2, m_userId);
    if (!m_outcome.executeStep()) {
        throw toolkit::StateError(QStringLiteral("No caption session of this user has that key"));
    }
    const bool active = sql::text(m_outcome.getColumn(0)) == kActive;
    m_outcome.reset();
    return active;
}

bool CheckpointWriter::writeChunk(const std::vector<CaptionSegment>& segments, std::size_t begin,
                                  std::size_t end, const QHash<QString, qint64>& ordinals) {
    SQLite::Transaction transaction(m_db);
    if (!isActive()) {
        return false;
    }
    std::vector<QString> keys;
    keys.reserve(end - begin);
    std::vector<std::optional<qint64>> given; // the caller's ordinal of each key, if any
    given.reserve(end - begin);
    std::vector<std::size_t> unknown; // positions without a caller ordinal
    for (std::size_t i = begin; i < end; ++i) {
        keys.push_back(segments[i].key());
        auto found = ordinals.constFind(keys.back());
        given.push_back(found == ordinals.constEnd() ? std::nullopt
                                                     : std::optional<qint64>(*found));
        if (!given.back()) {
            unknown.push_back(keys.size() - 1);
        }
    }
    // The stored ordinals and the highest one are only needed for keys the caller did not
    // number; when it numbered them all, the lookups are skipped.
    QHash<QString, qint64> storedOrdinals;
    qint64 nextFree = 0;
    if (!unknown.empty()) {
        std::string placeholders;
        for (std::size_t i = 0; i < unknown.size(); ++i) {
            placeholders += i ? ", ?" : "?";
        }
        SQLite::Statement stored(m_db, "SELECT segment_key, ordinal FROM caption_segments WHERE "
                                       "session_key = ? AND segment_key IN (" +
                                           placeholders + ")");
        stored.bind(1, m_sessionKey);
        for (std::size_t i = 0; i < unknown.size(); ++i) {
            sql::bind(stored, static_cast<int>(i + 2), keys[unknown[i]]);
        }
        while (stored.executeStep()) {
            storedOrdinals.insert(QString::fromStdString(stored.getColumn(0).getString()),
                                  stored.getColumn(1).getInt64());
        }
        SQLite::Statement highest(m_db, "SELECT ordinal FROM caption_segments WHERE "
                                        "session_key = ? ORDER BY ordinal DESC LIMIT 1");
        highest.bind(1, m_sessionKey);
        nextFree = highest.executeStep() ? highest.getColumn(0).getInt64() + 1 : 0;
    }

    m_touch.reset();
    m_touch.bind(1, static_cast<int64_t>(AppDatabase::nowMilliseconds()));
    m_touch.bindNoCopy(2, m_sessionKey);
    m_touch.exec();

    for (std::size_t i = begin; i < end; ++i) {
        const QString& key = keys[i - begin];
        qint64 ordinal;
        if (given[i - begin]) {
            ordinal = *given[i - begin];
        } else if (auto known = storedOrdinals.constFind(key); known != storedOrdinals.constEnd()) {
            ordinal = *known;
        } else {
            ordinal = nextFree++;
            storedOrdinals.insert(key, ordinal);
        }
        // The texts stay alive until the row is written, so SQLite need not copy them.
        const std::string keyText = utf8Of(key);
        m_payload.clear();
        CaptionPayload::encodeInto(m_payload, segments[i]);
        m_upsert.reset();
        m_upsert.bindNoCopy(1, m_sessionKey);
        m_upsert.bindNoCopy(2, keyText);
        m_upsert.bind(3, static_cast<int64_t>(ordinal));
        m_upsert.bindNoCopy(4, m_payload);
        m_upsert.exec();
    }
    m_upsert.reset();
    transaction.commit();
    return true;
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
    auto task = database->run<void>([=](SQLite::Database& db) {
        CheckpointWriter writer(db, userId, sessionKey);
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
    return m_database->transaction<std::optional<HistoryEntry>>([=](SQLite::Database& db) {
        return finishIn(db, userId, sessionKey, endedAt, outcome, tailComplete);
    });
}

QCoro::Task<std::shared_ptr<CaptionReducer>> CaptionRepository::read(QString userId,
                                                                     QString sessionKey) {
    return m_database->run<std::shared_ptr<CaptionReducer>>([=](SQLite::Database& db) {
        owned(db, userId, sessionKey);
        return readStored(db, sessionKey);
    });
}

QCoro::Task<void> CaptionRepository::recoverInterrupted(QString userId) {
    // One job, one transaction per session. A session whose payloads cannot be read rolls
    // back alone and the others still close; a failure of the database itself (a write
    // refused, a full disk) ends the call and is passed on, so no session is left open while
    // the caller believes them closed.
    return m_database->run<void>([userId](SQLite::Database& db) {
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
                finishIn(db, userId, session.sessionKey,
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
