/*
 * Reads one session's stored segments in ordinal order without holding all payloads in memory.
 * Opening collects the session's rowids, groups them into runs and reads just the ordinals to fix
 * the order; payloads are decoded later, one row per take. Rows should be taken from index 0
 * upwards, since a forward scan may be shared between the calls. Each take also records flags
 * about its row, so these mean something only once the row has been taken.
 */
#include "app/core/repositories/StoredCaptionRows.h"

#include "app/core/database/SqlValue.h"
#include "app/core/repositories/CaptionPayload.h"

#include "toolkit/core/Errors.h"

#include <QAnyStringView>
#include <QUtf8StringView>

#include <algorithm>
#include <string_view>

namespace {

// Rows of other sessions a run may step over rather than start another run.
constexpr qint64 kRowidGap = 256;

// The unary plus keeps SQLite from using an index on session_key, so the rowid range drives the
// scan. The condition still drops other sessions' rows that lie inside a run.
const char* const kRunQuery = "FROM caption_segments WHERE rowid BETWEEN ? AND ? AND "
                              "+session_key = ?";

// The view points into memory owned by SQLite and ends when the statement is stepped, reset or
// destroyed. The text is fetched before the byte count, so the count is that of the UTF-8 form.
std::string_view storedColumnText(const SQLite::Column& column) {
    const char* text = column.getText();
    return {text, static_cast<std::size_t>(column.getBytes())};
}

} // namespace

StoredCaptionRows::StoredCaptionRows(SQLite::Database& db, const QString& sessionKey)
    : m_db(&db)
    , m_sessionKey(sessionKey.toStdString()) {}

StoredCaptionRows StoredCaptionRows::open(SQLite::Database& db, const QString& sessionKey) {
    StoredCaptionRows rows(db, sessionKey);
    // The key's index gives the rowids alone; the rows themselves are read in runs of
    // rowids, as looking each one up in the table through the index costs far more.
    std::vector<qint64> rowids;
    {
        SQLite::Statement query(db, "SELECT rowid FROM caption_segments WHERE session_key = ?");
        query.bindNoCopy(1, rows.m_sessionKey);
        while (query.executeStep()) {
            rowids.push_back(query.getColumn(0).getInt64());
        }
    }
    std::sort(rowids.begin(), rowids.end());
    for (std::size_t first = 0; first < rowids.size();) {
        std::size_t last = first;
        // Rowids 10, 11, 200 and 500 give the runs 10-200 and 500-500: the step of 189 is within
        // the gap, the step of 300 is not.
        while (last + 1 < rowids.size() && rowids[last + 1] - rowids[last] <= kRowidGap) {
            ++last;
        }
        rows.m_runs.emplace_back(rowids[first], rowids[last]);
        first = last + 1;
    }
    rows.readOrder(rowids);
    return rows;
}

void StoredCaptionRows::readOrder(const std::vector<qint64>& rowids) {
    m_rows.reserve(rowids.size());
    SQLite::Statement query(*m_db, std::string("SELECT rowid, ordinal ") + kRunQuery);
    for (const auto& [first, last] : m_runs) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        query.reset();
        query.bind(1, static_cast<int64_t>(first));
        query.bind(2, static_cast<int64_t>(last));
        query.bindNoCopy(3, m_sessionKey);
        while (query.executeStep()) {
            StoredCaptionRow row;
            row.rowid = query.getColumn(0).getInt64();
            row.ordinal = query.getColumn(1).getInt64();
            m_rows.push_back(row);
        }
    }
    auto byOrdinal = [](const StoredCaptionRow& a, const StoredCaptionRow& b) {
        return a.ordinal < b.ordinal;
    };
    // Read in rowid order; a stable sort keeps it within an ordinal.
    std::stable_sort(m_rows.begin(), m_rows.end(), byOrdinal);
    // Rows of equal ordinal go by key (distinct within a session); rare, so their keys are
    // read only then.
    for (auto first = m_rows.begin(); first != m_rows.end();) {
        // The rows are sorted, so this finds the end of the group sharing an ordinal: ordinals 1,
        // 2, 2, 3 form groups of one, two and one.
        auto last = std::upper_bound(first, m_rows.end(), *first, byOrdinal);
        if (last - first > 1) {
            std::vector<std::pair<std::string, StoredCaptionRow>> keyed;
            for (auto it = first; it != last; ++it) {
                // Keys are looked up by position in m_rows, so the whole group is copied out
                // before any of its places is overwritten.
                keyed.emplace_back(stored(static_cast<std::size_t>(it - m_rows.begin())).first,
                                   *it);
            }
            std::sort(keyed.begin(), keyed.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& [key, row] : keyed) {
                *first++ = row;
            }
        }
        first = last;
    }
    // Decides how take reads: rowids 4, 9, 12 allow one forward scan, while 9, 4, 12 need a lookup
    // for each row.
    m_inRowidOrder = std::is_sorted(
        m_rows.begin(), m_rows.end(),
        [](const StoredCaptionRow& a, const StoredCaptionRow& b) { return a.rowid < b.rowid; });
}

// Moves to the session's next row in rowid order, opening one statement per run and going on to
// the next run when it is used up; false once no run is left.
bool StoredCaptionRows::stepScan() {
    while (m_run < m_runs.size()) {
        if (!m_scan) {
            m_scan = std::make_unique<SQLite::Statement>(
                *m_db, std::string("SELECT rowid, segment_key, payload ") + kRunQuery);
            m_scan->bind(1, static_cast<int64_t>(m_runs[m_run].first));
            m_scan->bind(2, static_cast<int64_t>(m_runs[m_run].second));
            // Bound without a copy, so m_sessionKey must stay unchanged and in place while the
            // scan is open.
            m_scan->bindNoCopy(3, m_sessionKey);
        }
        if (m_scan->executeStep()) {
            return true;
        }
        ++m_run;
        m_scan.reset();
    }
    return false;
}

CaptionSegment StoredCaptionRows::take(std::size_t index) {
    StoredCaptionRow& row = m_rows[index];
    SQLite::Statement* statement = nullptr;
    if (m_inRowidOrder) {
        statement = stepScan() ? m_scan.get() : nullptr;
    } else {
        if (!m_lookup) {
            m_lookup = std::make_unique<SQLite::Statement>(
                *m_db, "SELECT rowid, segment_key, payload FROM caption_segments WHERE rowid = ?");
        }
        m_lookup->reset();
        m_lookup->bind(1, static_cast<int64_t>(row.rowid));
        statement = m_lookup->executeStep() ? m_lookup.get() : nullptr;
    }
    // The rows cannot change within the job that reads them.
    if (!statement || statement->getColumn(0).getInt64() != row.rowid) {
        // A scan also ends up here when indexes are skipped or repeated, because the next scanned
        // row then has a different rowid.
        throw toolkit::StateError(QStringLiteral("A stored caption row changed while read"));
    }
    const std::string_view key = storedColumnText(statement->getColumn(1));
    CaptionSegment segment =
        CaptionPayload::decode(storedColumnText(statement->getColumn(2)), &row.canonical);
    row.ownKey =
        QAnyStringView::equal(segment.key(), QUtf8StringView(key.data(), qsizetype(key.size())));
    row.partial = segment.status() == CaptionStatus::partial;
    // One row stored under a foreign key turns this off for good; it speaks only for the rows
    // taken so far.
    m_ownKeys = m_ownKeys && row.ownKey;
    if (index + 1 == m_rows.size()) {
        // Done reading: no statement stays open over the writes that follow.
        m_scan.reset();
        m_lookup.reset();
    }
    return segment;
}

// Uses a statement of its own, so it disturbs neither the scan nor the lookup and also works
// before any take. The texts are copied because the column memory ends with that statement.
std::pair<std::string, std::string> StoredCaptionRows::stored(std::size_t index) {
    SQLite::Statement query(*m_db,
                            "SELECT segment_key, payload FROM caption_segments WHERE rowid = ?");
    query.bind(1, static_cast<int64_t>(m_rows[index].rowid));
    if (!query.executeStep()) {
        throw toolkit::StateError(QStringLiteral("A stored caption row changed while read"));
    }
    return {std::string(storedColumnText(query.getColumn(0))),
            std::string(storedColumnText(query.getColumn(1)))};
}
