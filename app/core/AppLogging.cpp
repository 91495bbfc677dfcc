/*
 * Defines the logging categories, whose dotted names let filter rules address one component or the
 * whole orvanta.app branch.
 */
#include "app/core/AppLogging.h"

// Categories without a level start with debug output enabled; QtInfoMsg keeps debug off until a
// rule enables it.
Q_LOGGING_CATEGORY(lcAppStartup, "orvanta.app.startup")
Q_LOGGING_CATEGORY(lcAppL10n, "orvanta.app.l10n")
Q_LOGGING_CATEGORY(lcAppDesign, "orvanta.app.design")
Q_LOGGING_CATEGORY(lcAuthService, "orvanta.app.AuthService")
Q_LOGGING_CATEGORY(lcAccountService, "orvanta.app.AccountService")
Q_LOGGING_CATEGORY(lcWebSocketService, "orvanta.app.WebSocketService")
Q_LOGGING_CATEGORY(lcAudioService, "orvanta.app.AudioService")
Q_LOGGING_CATEGORY(lcAppDatabase, "orvanta.app.AppDatabase")
Q_LOGGING_CATEGORY(lcCaptionJournal, "orvanta.app.CaptionSessionJournal")
Q_LOGGING_CATEGORY(lcHistoryService, "orvanta.app.HistoryService")
Q_LOGGING_CATEGORY(lcSummaryButtonWidget, "orvanta.app.SummaryButtonWidget")
Q_LOGGING_CATEGORY(lcLiveCaptionRepaint, "orvanta.app.LiveCaptionRepaint", QtInfoMsg)
