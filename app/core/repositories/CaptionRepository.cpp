#include "app/core/repositories/CaptionRepository.h"

#include "app/core/database/AppDatabaseLog.h"
#include "app/core/database/CaptionSessionsCompanion.h"
#include "app/core/database/DatabaseSchema.h"
#include "app/core/database/RowReader.h"
#include "app/core/database/SqlWriter.h"

#include "toolkit/core/Errors.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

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

std::string payloadOf(const CaptionSegment& segment) {
    return segment.toJson().dump();
}

// A stored payload that is not a caption segment is a FormatError, whatever the reader
// found wrong, so that it is told apart from a failure of the database itself.
CaptionSegment decodePayload(const std::string& payload) {
    try {
        auto json = nlohmann::json::parse(payload);
        if (!json.is_object()) {
            throw toolkit::FormatError(QStringLiteral("A stored caption payload is not an object"));
        }
        return CaptionSegment::fromJson(json);
    } catch (const nlohmann::json::exception& error) {
        throw toolkit::FormatError(QStringLiteral("A stored caption payload is not JSON: %1")
                                       .arg(QString::fromUtf8(error.what())));
    } catch (const std::invalid_argument& error) {
        // An unknown kind or status, perhaps written by a later version.
        throw toolkit::FormatError(QString::fromUtf8(error.what()));
    }
}

// The stored segments of a session in ordinal order, applied to a new reducer. Each row's
// key and parsed segment are kept for the finish step.
struct StoredSession {
    std::vector<std::pair<std::string, std::string>> rows; // segment_key, payload
    std::shared_ptr<CaptionReducer> reducer = std::make_shared<CaptionReducer>();
};

StoredSession readStored(SQLite::Database& db, const QString& sessionKey) {
    StoredSession stored;
    SQLite::Statement query(db, "SELECT segment_key, payload FROM caption_segments WHERE "
                                "session_key = ? ORDER BY ordinal ASC");
    sql::bind(query, 1, sessionKey);
    while (query.executeStep()) {
        std::string key = query.getColumn(0).getString();
        std::string payload = query.getColumn(1).getString();
        stored.reducer->apply(decodePayload(payload));
        stored.rows.emplace_back(std::move(key), std::move(payload));
    }
    return stored;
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
    StoredSession stored = readStored(db, sessionKey);
    CaptionReducer& reducer = *stored.reducer;
    reducer.freeze();

    QHash<QString, CaptionSegment> byKey;
    bool hasText = false;
    for (auto& segment : reducer.segments()) {
        hasText = hasText || !segment.text().isEmpty();
        byKey.insert(segment.key(), std::move(segment));
    }
    // Rewrite each stored payload from the frozen reducer (partial ones become incomplete);
    // a payload that is already the same text needs no write.
    SQLite::Statement rewrite(db, "UPDATE caption_segments SET payload = ? WHERE session_key = ? "
                                  "AND segment_key = ?");
    const std::string sessionKeyText = sessionKey.toStdString();
    for (const auto& [key, payload] : stored.rows) {
        auto it = byKey.constFind(QString::fromStdString(key));
        if (it == byKey.constEnd()) {
            throw toolkit::FormatError(
                QStringLiteral("A stored caption row does not match its payload"));
        }
        std::string current = payloadOf(*it);
        if (current == payload) {
            continue;
        }
        rewrite.bind(1, current);
        rewrite.bind(2, sessionKeyText);
        rewrite.bind(3, key);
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

void checkpointChunk(SQLite::Database& db, const QString& userId, const QString& sessionKey,
                     const std::vector<CaptionSegment>& segments, std::size_t begin,
                     std::size_t end, const QHash<QString, qint64>& ordinals) {
    SQLite::Transaction transaction(db);
    if (owned(db, userId, sessionKey).outcome != kActive) {
        return; // a finished session ignores late checkpoints
    }
    const std::string sessionKeyText = sessionKey.toStdString();

    std::vector<QString> keys;
    keys.reserve(end - begin);
    std::vector<std::size_t> unknown; // positions without a caller ordinal
    for (std::size_t i = begin; i < end; ++i) {
        keys.push_back(segments[i].key());
        if (!ordinals.contains(keys.back())) {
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
        SQLite::Statement stored(db, "SELECT segment_key, ordinal FROM caption_segments WHERE "
                                     "session_key = ? AND segment_key IN (" +
                                         placeholders + ")");
        stored.bind(1, sessionKeyText);
        for (std::size_t i = 0; i < unknown.size(); ++i) {
            sql::bind(stored, static_cast<int>(i + 2), keys[unknown[i]]);
        }
        while (stored.executeStep()) {
            storedOrdinals.insert(QString::fromStdString(stored.getColumn(0).getString()),
                                  stored.getColumn(1).getInt64());
        }
        SQLite::Statement highest(db, "SELECT ordinal FROM caption_segments WHERE session_key = ? "
                                      "ORDER BY ordinal DESC LIMIT 1");
        highest.bind(1, sessionKeyText);
        nextFree = highest.executeStep() ? highest.getColumn(0).getInt64() + 1 : 0;
    }

    SQLite::Statement touch(db, "UPDATE caption_sessions SET last_activity_at = ? WHERE "
                                "session_key = ?");
    touch.bind(1, static_cast<int64_t>(AppDatabase::nowMilliseconds()));
    touch.bind(2, sessionKeyText);
    touch.exec();

    SQLite::Statement upsert(
        db, "INSERT INTO caption_segments (session_key, segment_key, ordinal, payload) VALUES "
            "(?, ?, ?, ?) ON CONFLICT (session_key, segment_key) DO UPDATE SET session_key = "
            "excluded.session_key, segment_key = excluded.segment_key, ordinal = "
            "excluded.ordinal, payload = excluded.payload");
    for (std::size_t i = begin; i < end; ++i) {
        const QString& key = keys[i - begin];
        qint64 ordinal;
        if (auto given = ordinals.constFind(key); given != ordinals.constEnd()) {
            ordinal = *given;
        } else if (auto known = storedOrdinals.constFind(key); known != storedOrdinals.constEnd()) {
            ordinal = *known;
        } else {
            ordinal = nextFree++;
            storedOrdinals.insert(key, ordinal);
        }
        upsert.bind(1, sessionKeyText);
        sql::bind(upsert, 2, key);
        upsert.bind(3, static_cast<int64_t>(ordinal));
        upsert.bind(4, payloadOf(segments[i]));
        upsert.exec();
        upsert.reset();
    }
    transaction.commit();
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
    auto shared = std::make_shared<const std::vector<CaptionSegment>>(std::move(segments));
    auto numbers = std::make_shared<const QHash<QString, qint64>>(std::move(ordinals));
    for (std::size_t begin = 0; begin < shared->size(); begin += kCheckpointChunk) {
        const std::size_t end = std::min(shared->size(), begin + kCheckpointChunk);
        auto task = database->run<void>([=](SQLite::Database& db) {
            checkpointChunk(db, userId, sessionKey, *shared, begin, end, *numbers);
        });
        co_await std::move(task);
    }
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
        return readStored(db, sessionKey).reducer;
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
