#pragma once

#include <SQLiteCpp/Database.h>

// Brings an opened file to the current schema version: creates the tables in a new file,
// upgrades files of versions 1 to 3 (also when their version was never stamped, judged by
// their tables, or was stamped ahead of their tables), and refuses any other version or
// layout without touching it. The current version is stamped only over the current tables.
class DatabaseMigrator {
public:
    // Runs on the worker before the first statement. The whole step and the version write
    // are one transaction, so a failure leaves the file exactly as it was.
    static void prepare(SQLite::Database& db);

    static int userVersion(SQLite::Database& db);

private:
    static void onCreate(SQLite::Database& db);
    static void onUpgrade(SQLite::Database& db, int from, int to);
    static bool hasColumn(SQLite::Database& db, const char* table, const std::string& column);
};
