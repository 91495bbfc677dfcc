#pragma once

#include "app/core/database/TableSchema.h"

#include <vector>

// The store's tables at the current schema version, in creation order.
class DatabaseSchema {
public:
    static constexpr int kVersion = 4;

    static const TableSchema& historyEntries();
    static const TableSchema& captionSessions();
    static const TableSchema& captionSegments();
    static std::vector<const TableSchema*> tables();

    // Added to history_entries by the upgrade from version 2, in this order.
    static const std::vector<std::string>& summaryColumns();
};
