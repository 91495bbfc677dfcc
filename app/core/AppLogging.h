#pragma once

#include <QLoggingCategory>

// The library's log categories, its branch of the orvanta.* tree; every log line of the
// library goes through one of them.
Q_DECLARE_LOGGING_CATEGORY(lcAppStartup)
Q_DECLARE_LOGGING_CATEGORY(lcAppL10n)
Q_DECLARE_LOGGING_CATEGORY(lcAppDesign)
