/*
 * Keeps one prepared statement per SQL text and lends it out through a Lease, whose destructor
 * cleans the statement and marks it free again. Leases point into the cache, so they must end
 * before it does.
 */
#include "app/core/database/StatementCache.h"

#include <utility>

StatementCache::Lease::Lease(SQLite::Statement* statement, bool* leased,
                             std::unique_ptr<SQLite::Statement> own)
    : m_statement(statement)
    , m_leased(leased)
    , m_own(std::move(own)) {}

// Emptying the other lease makes its destructor do nothing, so the statement is reset and released
// once.
StatementCache::Lease::Lease(Lease&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
    , m_leased(std::exchange(other.m_leased, nullptr))
    , m_own(std::move(other.m_own)) {}

StatementCache::Lease::~Lease() {
    if (!m_statement) {
        return;
    }
    // A reset reports the last step's error, which its caller has seen already; clearing
    // bindings cannot fail.
    m_statement->tryReset();
    try {
        m_statement->clearBindings();
    } catch (...) {
    }
    // Freed last, when the statement is clean for its next lease.
    if (m_leased) {
        *m_leased = false;
    }
}

StatementCache::StatementCache(SQLite::Database& db)
    : m_db(db) {}

StatementCache::Lease StatementCache::lease(std::string_view sql) {
    auto found = m_kept.find(sql);
    if (found == m_kept.end()) {
        // Prepared before the map is touched, so SQL that fails to prepare leaves no entry behind.
        auto statement = std::make_unique<SQLite::Statement>(m_db, std::string(sql));
        found = m_kept.emplace(std::string(sql), Kept{std::move(statement)}).first;
    }
    // Map entries do not move when others are added, so the pointers in a lease stay good.
    Kept& kept = found->second;
    if (kept.leased) {
        // Sharing the kept statement would reset a read that is still under way; this one is
        // dropped with its lease.
        auto own = std::make_unique<SQLite::Statement>(m_db, std::string(sql));
        SQLite::Statement* statement = own.get();
        return Lease(statement, nullptr, std::move(own));
    }
    kept.leased = true;
    return Lease(kept.statement.get(), &kept.leased, nullptr);
}
