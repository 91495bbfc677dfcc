#pragma once

#include <QLoggingCategory>

// The library's log categories, its branch of the orvanta.* tree; every log line of the
// library goes through one of them.
Q_DECLARE_LOGGING_CATEGORY(lcAppStartup)
Q_DECLARE_LOGGING_CATEGORY(lcAppL10n)
Q_DECLARE_LOGGING_CATEGORY(lcAppDesign)
// Components that keep their own names as the leaf of the tree.
Q_DECLARE_LOGGING_CATEGORY(lcAuthService)
Q_DECLARE_LOGGING_CATEGORY(lcAccountService)
Q_DECLARE_LOGGING_CATEGORY(lcWebSocketService)
Q_DECLARE_LOGGING_CATEGORY(lcAudioService)
Q_DECLARE_LOGGING_CATEGORY(lcAppDatabase)
Q_DECLARE_LOGGING_CATEGORY(lcCaptionJournal)
Q_DECLARE_LOGGING_CATEGORY(lcHistoryService)
Q_DECLARE_LOGGING_CATEGORY(lcSummaryButtonWidget)
// Off unless asked for (QT_LOGGING_RULES): a debug line each time the live view shows a new
// caption revision, for measuring the delay from speech to the window.
Q_DECLARE_LOGGING_CATEGORY(lcLiveCaptionRepaint)
