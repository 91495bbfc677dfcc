#include "app/core/AppLogging.h"

Q_LOGGING_CATEGORY(lcAppStartup, "orvanta.app.startup")
Q_LOGGING_CATEGORY(lcAppL10n, "orvanta.app.l10n")
Q_LOGGING_CATEGORY(lcAppDesign, "orvanta.app.design")
