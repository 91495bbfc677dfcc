#include "app/core/repositories/StoredCaptionRows.h"

#include "app/core/database/SqlValue.h"
#include "app/core/repositories/CaptionPayload.h"

#include <QAnyStringView>
#include <QUtf8StringView>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <numeric>
#include <string_view>

namespace {

// Rows of other sessions a range read may step over rather than start another range.
constexpr qint64 kRowidGap = 256;

std::string_view storedColumnText(const SQLite::Column& column) {
    const char* text = column.getText();
    return {text, static_cast<std::size_t>(column.getBytes())};
}

// The rowids of a session's rows, ascending, from the key's index alone.
std::vector<qint64> sessionRowids(SQLite::Database& db, const QString& sessionKey) {
    std::vector<qint64> rowids;
    SQLite::Statement query(db, "SELECT rowid FROM caption_segments WHERE session_key = ?");
    sql::bind(query, 1, sessionKey);
    while (query.executeStep()) {
        rowids.push_back(query.getColumn(0).getInt64());
    }
    std::sort(rowids.begin(), rowids.end());
    return rowids;
}

} // namespace

StoredCaptionRows StoredCaptionRows::read(SQLite::Database& db, const QString& sessionKey) {
    StoredCaptionRows stored;
    // The rows are read in runs of rowids rather than through the key's index, which would
    // look every row up in the table one by one; SQLite's sorter is avoided too, as it
    // would copy every payload through temporary storage. Each payload is decoded straight
    // from SQLite's copy, so no payload is copied unless it must be kept.
    const std::vector<qint64> rowids = sessionRowids(db, sessionKey);
    stored.m_rows.reserve(rowids.size());
    stored.m_segments.reserve(rowids.size());
    SQLite::Statement query(db, "SELECT ordinal, segment_key, payload FROM caption_segments "
                                "WHERE rowid BETWEEN ? AND ? AND +session_key = ?");
    const std::string sessionKeyText = sessionKey.toStdString();
    for (std::size_t first = 0; first < rowids.size();) {
        std::size_t last = first;
        while (last + 1 < rowids.size() && rowids[last + 1] - rowids[last] <= kRowidGap) {
            ++last;
        }
        query.reset();
        query.bind(1, static_cast<int64_t>(rowids[first]));
        query.bind(2, static_cast<int64_t>(rowids[last]));
        query.bindNoCopy(3, sessionKeyText);
        while (query.executeStep()) {
            StoredCaptionRow row;
            row.ordinal = query.getColumn(0).getInt64();
            row.key = std::string(storedColumnText(query.getColumn(1)));
            const std::string_view payload = storedColumnText(query.getColumn(2));
            const CaptionSegment& segment =
                stored.m_segments.emplace_back(CaptionPayload::decode(payload, &row.canonical));
            row.ownKey = QAnyStringView::equal(
                segment.key(), QUtf8StringView(row.key.data(), qsizetype(row.key.size())));
            if (!row.canonical) {
                row.payload = std::string(payload);
            }
            stored.m_rows.push_back(std::move(row));
        }
        first = last + 1;
    }
    // Keys are distinct within a session, so this order is total.
    stored.m_order.resize(stored.m_rows.size());
    std::iota(stored.m_order.begin(), stored.m_order.end(), std::size_t{0});
    const auto& rows = stored.m_rows;
    std::sort(stored.m_order.begin(), stored.m_order.end(), [&rows](std::size_t a, std::size_t b) {
        return rows[a].ordinal != rows[b].ordinal ? rows[a].ordinal < rows[b].ordinal
                                                  : rows[a].key < rows[b].key;
    });
    return stored;
}
