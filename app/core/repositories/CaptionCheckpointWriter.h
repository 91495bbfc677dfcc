#pragma once

#include "app/core/database/StatementCache.h"
#include "app/models/CaptionSegment.h"

#include <QHash>
#include <QString>

#include <SQLiteCpp/Database.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Writes the chunks of one checkpoint, each in its own transaction, with the statements the
// connection keeps for every checkpoint.
class CaptionCheckpointWriter {
public:
    CaptionCheckpointWriter(SQLite::Database& db, StatementCache& statements, const QString& userId,
                            const QString& sessionKey);

    // False when the session is no longer active: a finished session ignores late
    // checkpoints, and the chunks after this one would be ignored too.
    bool writeChunk(const std::vector<CaptionSegment>& segments, std::size_t begin, std::size_t end,
                    const QHash<QString, qint64>& ordinals);
    // The same inside the caller's transaction.
    bool writeRows(const std::vector<CaptionSegment>& segments, std::size_t begin, std::size_t end,
                   const QHash<QString, qint64>& ordinals);
    // The ordinal of `segments[i]` (its key given), or none to keep the stored one or take
    // the next free one.
    using OrdinalOf = std::function<std::optional<qint64>(std::size_t i, const QString& key)>;
    bool writeRows(const std::vector<CaptionSegment>& segments, std::size_t begin, std::size_t end,
                   const OrdinalOf& ordinalOf);

private:
    bool isActive();

    SQLite::Database& m_db;
    StatementCache& m_statements;
    const std::string m_sessionKey;
    const std::string m_userId;
    std::string m_payload;
};
