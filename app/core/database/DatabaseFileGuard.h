#pragma once

#include <QString>

#include <SQLiteCpp/Database.h>

#include <string>

// Checks the store's file around its opening, so that a damaged file is neither written into
// nor lost.
class DatabaseFileGuard {
public:
    // Moves a FIFO, device or socket at `path` to a dated name beside it, so that a new store
    // can be made instead of SQLite waiting on it; throws std::runtime_error when it cannot be
    // moved. A folder stays (SQLite refuses it without waiting).
    static void setAsideNonRegular(const QString& path);
    // True when SQLite's quick check finds nothing wrong; else false with what it found.
    static bool passesQuickCheck(SQLite::Database& db, std::string& problem);
    // Copies the file (and its rollback journal or write-ahead log, when there is one) to a
    // dated name beside it and answers that name; an identical copy kept by an earlier run is
    // reused. Throws std::runtime_error when the copy cannot be made.
    static QString keepCopy(const QString& path);
};
