#pragma once

#include "app/core/database/AppDatabase.h"

#include "toolkit/state/Provider.h"

#include <memory>

// The one local store of the run, created at its first read (the file opens at the first
// statement) and closed when the cell is disposed. Never fails itself.
inline const toolkit::state::Provider<std::shared_ptr<AppDatabase>> appDatabaseProvider(
    [](toolkit::state::Ref& ref) {
        auto database = std::make_shared<AppDatabase>();
        std::weak_ptr<AppDatabase> weak = database;
        ref.onDispose([weak] {
            if (auto alive = weak.lock()) {
                alive->close();
            }
        });
        return database;
    },
    QStringLiteral("appDatabaseProvider"));
