#include "app/core/repositories/StoredCaptionRows.h"

#include "app/core/database/SqlValue.h"
#include "app/core/repositories/CaptionPayload.h"

#include <QAnyStringView>
#include <QUtf8StringView>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <exception>
#include <string_view>
#include <thread>

namespace {

// Below this many rows a thread costs more than it saves.
constexpr std::size_t kRowsPerDecodeThread = 4096;
constexpr unsigned kMaxDecodeThreads = 4;

std::string_view storedColumnText(const SQLite::Column& column) {
    const char* text = column.getText();
    return {text, static_cast<std::size_t>(column.getBytes())};
}

// Decodes rows [begin, end); the first failure is kept for the caller.
void decodeStoredRange(std::vector<StoredCaptionRow>& rows, std::size_t begin, std::size_t end,
                       std::exception_ptr& failure, std::size_t& failedRow) {
    for (std::size_t i = begin; i < end; ++i) {
        StoredCaptionRow& row = rows[i];
        try {
            row.segment = CaptionPayload::decode(row.payload, &row.canonical);
            row.ownKey = QAnyStringView::equal(
                row.segment->key(), QUtf8StringView(row.key.data(), qsizetype(row.key.size())));
        } catch (...) {
            failure = std::current_exception();
            failedRow = i;
            return;
        }
        if (row.canonical) {
            std::string().swap(row.payload);
        }
    }
}

} // namespace

std::vector<StoredCaptionRow> readStoredCaptionRows(SQLite::Database& db,
                                                    const QString& sessionKey) {
    std::vector<StoredCaptionRow> rows;
    {
        // Sorted by the caller rather than by SQLite, whose sorter would copy every payload
        // of a long session through temporary storage.
        SQLite::Statement query(db, "SELECT ordinal, segment_key, payload FROM caption_segments "
                                    "WHERE session_key = ?");
        sql::bind(query, 1, sessionKey);
        while (query.executeStep()) {
            StoredCaptionRow row;
            row.ordinal = query.getColumn(0).getInt64();
            row.key = std::string(storedColumnText(query.getColumn(1)));
            row.payload = std::string(storedColumnText(query.getColumn(2)));
            rows.push_back(std::move(row));
        }
    }

    // Decoding is most of the cost of reading a long session back, and rows decode
    // independently, so a long session is decoded on a few threads.
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const auto threads = static_cast<unsigned>(std::clamp<std::size_t>(
        rows.size() / kRowsPerDecodeThread, 1, std::min(cores, kMaxDecodeThreads)));
    const std::size_t slice = (rows.size() + threads - 1) / threads;
    std::vector<std::exception_ptr> failures(threads);
    std::vector<std::size_t> failedRows(threads, 0);
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (unsigned t = 1; t < threads; ++t) {
            const std::size_t begin = std::min(rows.size(), t * slice);
            const std::size_t end = std::min(rows.size(), begin + slice);
            helpers.emplace_back([&rows, &failures, &failedRows, t, begin, end] {
                decodeStoredRange(rows, begin, end, failures[t], failedRows[t]);
            });
        }
        decodeStoredRange(rows, 0, std::min(rows.size(), slice), failures[0], failedRows[0]);
    }
    // Slices are in reading order, so the first failing slice holds the first failing row.
    for (const auto& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    return rows;
}
