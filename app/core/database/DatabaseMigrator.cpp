#include "app/core/database/DatabaseMigrator.h"

#include "app/core/AppLogging.h"
#include "app/core/database/DatabaseLayout.h"
#include "app/core/database/DatabaseSchema.h"

#include "toolkit/core/Errors.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

int DatabaseMigrator::userVersion(SQLite::Database& db) {
    return db.execAndGet("PRAGMA user_version").getInt();
}

void DatabaseMigrator::prepare(SQLite::Database& db) {
    const int stored = userVersion(db);
    if (stored == DatabaseSchema::kVersion && DatabaseLayout::holdsCurrentTables(db)) {
        return;
    }
    // A file without a version may still hold rows: creating over it would stamp an old
    // layout as current and strand them, so its version is read from its tables instead.
    int from = stored;
    if (stored == 0) {
        const auto detected = DatabaseLayout::detect(db);
        if (!detected) {
            throw toolkit::StateError(QStringLiteral(
                "Unknown database layout without a schema version; preserving data."));
        }
        from = *detected;
        if (from != 0) {
            qCInfo(lcAppDatabase).noquote()
                << QStringLiteral("AppDatabase: the file has no schema version; its tables are "
                                  "those of version %1.")
                       .arg(from);
        }
    } else if (stored >= 1 && stored <= DatabaseSchema::kVersion) {
        // The stamp can claim more than the tables hold (a version-3 file whose summary
        // columns are missing): the upgrade starts from what the tables hold.
        const auto held = DatabaseLayout::historyColumnsVersion(db);
        if (held && *held < from) {
            qCWarning(lcAppDatabase).noquote()
                << QStringLiteral("AppDatabase: the file is stamped version %1 but its history "
                                  "table is that of version %2.")
                       .arg(stored)
                       .arg(*held);
            from = *held;
        }
    }
    SQLite::Transaction transaction(db);
    if (from == 0) {
        onCreate(db);
    } else if (from != DatabaseSchema::kVersion) {
        onUpgrade(db, from, DatabaseSchema::kVersion);
    }
    // Nothing is stamped over tables that still differ from the current ones; the rollback
    // leaves the file as it was.
    if (!DatabaseLayout::holdsCurrentTables(db)) {
        throw toolkit::StateError(
            QStringLiteral("The database tables do not match schema version %1 (stored version "
                           "%2); preserving data.")
                .arg(DatabaseSchema::kVersion)
                .arg(stored));
    }
    if (stored != DatabaseSchema::kVersion) {
        db.exec("PRAGMA user_version = " + std::to_string(DatabaseSchema::kVersion) + ";");
    }
    transaction.commit();
}

void DatabaseMigrator::onCreate(SQLite::Database& db) {
    qCInfo(lcAppDatabase) << "AppDatabase: onCreate - Creating all tables for schema version 4.";
    for (const TableSchema* table : DatabaseSchema::tables()) {
        db.exec(table->createStatement());
    }
    qCInfo(lcAppDatabase) << "AppDatabase: onCreate - Database created at version 4.";
}

bool DatabaseMigrator::hasColumn(SQLite::Database& db, const char* table,
                                 const std::string& column) {
    SQLite::Statement info(db, std::string("PRAGMA table_info(") + table + ")");
    while (info.executeStep()) {
        if (info.getColumn("name").getString() == column) {
            return true;
        }
    }
    return false;
}

void DatabaseMigrator::onUpgrade(SQLite::Database& db, int from, int to) {
    qCInfo(lcAppDatabase).noquote()
        << QStringLiteral("AppDatabase: onUpgrade - Attempting migration from on-disk version %1 "
                          "to code version %2.")
               .arg(from)
               .arg(to);
    if (from < 1 || from > DatabaseSchema::kVersion || to != DatabaseSchema::kVersion) {
        throw toolkit::StateError(
            QStringLiteral("Unsupported database migration %1 -> %2; preserving data.")
                .arg(from)
                .arg(to));
    }
    const TableSchema& history = DatabaseSchema::historyEntries();
    if (from < 2 && !hasColumn(db, "history_entries", "user_id")) {
        db.exec("ALTER TABLE history_entries ADD COLUMN user_id TEXT NOT NULL DEFAULT ''");
    }
    if (from < 3) {
        // Each column is looked for first: a file that an older build upgraded half-way
        // may already hold some of them.
        for (const auto& column : DatabaseSchema::summaryColumns()) {
            if (!hasColumn(db, "history_entries", column)) {
                db.exec("ALTER TABLE " + sql::quoted(history.name()) + " ADD COLUMN " +
                        history.columnDefinition(column) + ";");
            }
        }
    }
    if (from < 4) {
        db.exec(DatabaseSchema::captionSessions().createStatement());
        db.exec(DatabaseSchema::captionSegments().createStatement());
    }
}
