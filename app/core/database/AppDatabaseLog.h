#pragma once

#include <QLoggingCategory>

// Diagnostics of the local store, under the component name "AppDatabase".
Q_DECLARE_LOGGING_CATEGORY(lcAppDatabase)
