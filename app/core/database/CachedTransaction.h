#pragma once

#include "app/core/database/StatementCache.h"

// A deferred transaction begun and ended with the connection's kept statements, where
// SQLite::Transaction parses its statements again each time: for transactions run often.
// Rolls back when it ends without a commit.
class CachedTransaction {
public:
    explicit CachedTransaction(StatementCache& statements);
    ~CachedTransaction();
    CachedTransaction(const CachedTransaction&) = delete;
    CachedTransaction& operator=(const CachedTransaction&) = delete;

    void commit();

private:
    StatementCache& m_statements;
    bool m_committed = false;
};
