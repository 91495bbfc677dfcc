#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

// Statements prepared once on one connection and kept for the jobs that run them often;
// worker thread only. It must go before its connection closes: SQLite cannot close a
// connection that still has statements prepared on it. A kept statement outlives schema
// changes, as SQLite prepares it again by itself when the schema it was made for changes.
class StatementCache {
public:
    // A statement lent out until the lease ends, then reset (no read left open on the file)
    // with its bindings cleared (texts bound without a copy may be gone by the next lease).
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        SQLite::Statement& operator*() const { return *m_statement; }
        SQLite::Statement* operator->() const { return m_statement; }

    private:
        friend class StatementCache;
        Lease(SQLite::Statement* statement, bool* leased, std::unique_ptr<SQLite::Statement> own);

        SQLite::Statement* m_statement;
        bool* m_leased;                           // the kept statement's flag; none for an own one
        std::unique_ptr<SQLite::Statement> m_own; // made for a lease while the kept one is out
    };

    explicit StatementCache(SQLite::Database& db);
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement of `sql`, reset and without bindings; prepared at its first lease. While
    // it is lent out, a second lease of the same text gets a statement of its own.
    Lease lease(std::string_view sql);

private:
    struct Kept {
        std::unique_ptr<SQLite::Statement> statement;
        bool leased = false;
    };

    SQLite::Database& m_db;
    std::map<std::string, Kept, std::less<>> m_kept;
};
