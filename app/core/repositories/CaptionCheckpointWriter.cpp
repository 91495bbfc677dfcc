/*
 * Stores a range of caption segments of one session in SQLite, as rows identified by session key
 * and segment key. writeChunk opens a transaction around writeRows, which stops before its first
 * write when the session's outcome is not "active". It then settles an ordinal for each segment:
 * the caller's, else the stored one, else the next free number. Last it updates the session's
 * activity time and upserts the rows, with the payload text made by CaptionPayload.
 */
#include "app/core/repositories/CaptionCheckpointWriter.h"

#include "app/core/database/AppDatabase.h"
#include "app/core/database/CachedTransaction.h"
#include "app/core/database/SqlValue.h"
#include "app/core/repositories/CaptionPayload.h"

#include "toolkit/core/Errors.h"

#include <optional>
#include <string_view>

namespace {

// Keys are ASCII but for their ids, so most need no conversion.
std::string checkpointKeyUtf8(const QString& text) {
    // Starts out as if the text were ASCII, one byte per UTF-16 unit; the first unit from 0x80 up
    // drops this copy and converts the whole text instead.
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

constexpr std::string_view kOutcomeSql =
    "SELECT outcome FROM caption_sessions WHERE session_key = ? AND user_id = ?";
constexpr std::string_view kTouchSql =
    "UPDATE caption_sessions SET last_activity_at = ? WHERE session_key = ?";
// The final WHERE leaves a row alone when neither ordinal nor payload differs, so repeating a
// checkpoint rewrites nothing. IS NOT also gives a plain true or false for nulls, where <> would
// give null.
constexpr std::string_view kUpsertSql =
    "INSERT INTO caption_segments (session_key, segment_key, ordinal, payload) VALUES (?, ?, "
    "?, ?) ON CONFLICT (session_key, segment_key) DO UPDATE SET session_key = "
    "excluded.session_key, segment_key = excluded.segment_key, ordinal = excluded.ordinal, "
    "payload = excluded.payload WHERE caption_segments.ordinal IS NOT excluded.ordinal OR "
    "caption_segments.payload IS NOT excluded.payload";
// An empty session gives no row here, which the caller takes as "start at 0"; MAX(ordinal) would
// give one row holding null.
constexpr std::string_view kHighestSql =
    "SELECT ordinal FROM caption_segments WHERE session_key = ? ORDER BY ordinal DESC LIMIT 1";

} // namespace

// The database and the statement cache are held by reference and must outlive the writer. The two
// keys are converted once and kept as members, because later binds point straight at their bytes.
CaptionCheckpointWriter::CaptionCheckpointWriter(SQLite::Database& db, StatementCache& statements,
                                                 const QString& userId, const QString& sessionKey)
    : m_db(db)
    , m_statements(statements)
    , m_sessionKey(sessionKey.toStdString())
    , m_userId(userId.toStdString()) {}

bool CaptionCheckpointWriter::isActive() {
    // The session must be the user's; only its outcome is needed here.
    auto outcome = m_statements.lease(kOutcomeSql);
    outcome->bindNoCopy(1, m_sessionKey);
    outcome->bindNoCopy(2, m_userId);
    if (!outcome->executeStep()) {
        throw toolkit::StateError(QStringLiteral("No caption session of this user has that key"));
    }
    return sql::text(outcome->getColumn(0)) == QLatin1String("active");
}

bool CaptionCheckpointWriter::writeChunk(const std::vector<CaptionSegment>& segments,
                                         std::size_t begin, std::size_t end,
                                         const QHash<QString, qint64>& ordinals) {
    CachedTransaction transaction(m_statements);
    // The active check comes before any write in writeRows, so a false result leaves without a
    // commit and has no rows to lose.
    if (!writeRows(segments, begin, end, ordinals)) {
        return false;
    }
    transaction.commit();
    return true;
}

bool CaptionCheckpointWriter::writeRows(const std::vector<CaptionSegment>& segments,
                                        std::size_t begin, std::size_t end,
                                        const QHash<QString, qint64>& ordinals) {
    // A key absent from the hash becomes "no ordinal", not 0, which would be a real position. The
    // hash is captured by reference, which suffices because the callback is used only during this
    // call.
    return writeRows(segments, begin, end,
                     [&ordinals](std::size_t, const QString& key) -> std::optional<qint64> {
                         auto found = ordinals.constFind(key);
                         return found == ordinals.constEnd() ? std::nullopt
                                                             : std::optional<qint64>(*found);
                     });
}

bool CaptionCheckpointWriter::writeRows(const std::vector<CaptionSegment>& segments,
                                        std::size_t begin, std::size_t end,
                                        const OrdinalOf& ordinalOf) {
    if (!isActive()) {
        return false;
    }
    // These vectors are indexed from 0 while segments is indexed from begin, hence the i - begin
    // below. The range is half open and begin must not exceed end, or the unsigned difference
    // wraps.
    std::vector<QString> keys;
    keys.reserve(end - begin);
    std::vector<std::optional<qint64>> given; // the caller's ordinal of each key, if any
    given.reserve(end - begin);
    std::vector<std::size_t> unknown; // positions without a caller ordinal
    for (std::size_t i = begin; i < end; ++i) {
        keys.push_back(segments[i].key());
        given.push_back(ordinalOf(i, keys.back()));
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
        // The number of placeholders varies by chunk, so this statement is prepared here and not
        // leased. Parameter 1 is the session key, so the key at position i binds to i + 2; each
        // unnumbered key uses one of SQLite's limited parameters.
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
        auto highest = m_statements.lease(kHighestSql);
        highest->bindNoCopy(1, m_sessionKey);
        nextFree = highest->executeStep() ? highest->getColumn(0).getInt64() + 1 : 0;
    }

    {
        // The session key alone is enough here, as isActive has already tied the session to the
        // user. The block ends this lease before the upsert is leased.
        auto touch = m_statements.lease(kTouchSql);
        touch->bind(1, static_cast<int64_t>(AppDatabase::nowMilliseconds()));
        touch->bindNoCopy(2, m_sessionKey);
        touch->exec();
    }

    auto upsert = m_statements.lease(kUpsertSql);

    for (std::size_t i = begin; i < end; ++i) {
        const QString& key = keys[i - begin];
        qint64 ordinal;
        if (given[i - begin]) {
            ordinal = *given[i - begin];
        } else if (auto known = storedOrdinals.constFind(key); known != storedOrdinals.constEnd()) {
            ordinal = *known;
        } else {
            // Remembering the new number gives a key that occurs twice in the chunk the same
            // ordinal. With a highest stored ordinal of 7 and unnumbered keys a, b, a, where only
            // b is stored, at 3, the rows get 8, 3 and 8.
            ordinal = nextFree++;
            storedOrdinals.insert(key, ordinal);
        }
        // The texts stay alive until the row is written, so SQLite need not copy them.
        const std::string keyText = checkpointKeyUtf8(key);
        // encodeInto appends, so the shared buffer must be emptied before each row.
        m_payload.clear();
        CaptionPayload::encodeInto(m_payload, segments[i]);
        // SQLite refuses new bindings on a statement that has been stepped and not reset, as it
        // has been from the second row on.
        upsert->reset();
        upsert->bindNoCopy(1, m_sessionKey);
        upsert->bindNoCopy(2, keyText);
        upsert->bind(3, static_cast<int64_t>(ordinal));
        upsert->bindNoCopy(4, m_payload);
        upsert->exec();
    }
    return true;
}
