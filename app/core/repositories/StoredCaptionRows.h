#pragma once

#include "app/models/CaptionSegment.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A stored segment row and, once its segment is taken, what finishing needs to know of it.
struct StoredCaptionRow {
    qint64 ordinal = 0;
    qint64 rowid = 0;
    // The payload is exactly what the writer gives for its segment.
    bool canonical = false;
    // The segment's own key is the row's.
    bool ownKey = false;
    bool partial = false;
};

// The stored segment rows of a session in the order their segments are applied: by
// ordinal, rows of equal ordinal by key. Each segment is decoded as it is taken, straight
// from SQLite's copy of its payload, so a long session is never held twice. Used inside
// one job of the database's thread.
class StoredCaptionRows {
public:
    static StoredCaptionRows open(SQLite::Database& db, const QString& sessionKey);

    std::size_t size() const { return m_rows.size(); }
    const StoredCaptionRow& row(std::size_t index) const { return m_rows[index]; }
    // The segment of row `index`; rows are taken once each, in order. Throws
    // toolkit::FormatError for a payload that is not a caption segment.
    CaptionSegment take(std::size_t index);
    // Whether every row taken so far is stored under its segment's own key.
    bool ownKeys() const { return m_ownKeys; }
    // The key and payload of row `index` as stored.
    std::pair<std::string, std::string> stored(std::size_t index);

private:
    explicit StoredCaptionRows(SQLite::Database& db, const QString& sessionKey);
    void readOrder(const std::vector<qint64>& rowids);
    bool stepScan();

    SQLite::Database* m_db;
    std::string m_sessionKey;
    std::vector<StoredCaptionRow> m_rows;
    // Runs of rowids holding every row of the session (and perhaps a few of others).
    std::vector<std::pair<qint64, qint64>> m_runs;
    // Rows are taken in rowid order through the runs when that is their order, else
    // looked up one by one.
    bool m_inRowidOrder = true;
    std::size_t m_run = 0;
    std::unique_ptr<SQLite::Statement> m_scan;
    std::unique_ptr<SQLite::Statement> m_lookup;
    bool m_ownKeys = true;
};
