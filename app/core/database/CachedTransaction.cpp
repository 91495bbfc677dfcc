#include "app/core/database/CachedTransaction.h"

CachedTransaction::CachedTransaction(StatementCache& statements)
    : m_statements(statements) {
    m_statements.lease("BEGIN")->exec();
}

CachedTransaction::~CachedTransaction() {
    if (m_committed) {
        return;
    }
    // As SQLite::Transaction: the error that ended the transaction is already on its way,
    // and SQLite may have rolled back by itself.
    try {
        m_statements.lease("ROLLBACK")->exec();
    } catch (...) {
    }
}

void CachedTransaction::commit() {
    m_statements.lease("COMMIT")->exec();
    m_committed = true;
}
