#pragma once

#include <QLoggingCategory>

// The toolkit's log categories, one branch of the orvanta.* tree; every toolkit log line goes
// through one of them.
Q_DECLARE_LOGGING_CATEGORY(lcToolkitChannels)
Q_DECLARE_LOGGING_CATEGORY(lcToolkitChannelEvents)
Q_DECLARE_LOGGING_CATEGORY(lcToolkitChannelMethods)
Q_DECLARE_LOGGING_CATEGORY(lcToolkitState)
