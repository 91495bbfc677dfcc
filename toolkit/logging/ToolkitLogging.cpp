/*
 * Defines the categories that the header declares. Their dotted names let one Qt filter rule, such
 * as orvanta.toolkit.*, cover them together.
 */
#include "toolkit/logging/ToolkitLogging.h"

Q_LOGGING_CATEGORY(lcToolkitChannels, "orvanta.toolkit.channels")
Q_LOGGING_CATEGORY(lcToolkitChannelEvents, "orvanta.toolkit.channels.event")
Q_LOGGING_CATEGORY(lcToolkitChannelMethods, "orvanta.toolkit.channels.method")
Q_LOGGING_CATEGORY(lcToolkitState, "orvanta.toolkit.state")
