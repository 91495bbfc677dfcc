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
// What the caption rows and the floating bar show, revision by revision; debug, off unless
// enabled (orvanta.app.captions.debug=true), for tests of the whole program.
Q_DECLARE_LOGGING_CATEGORY(lcCaptionsShown)
// The session notices the live reader and the floating bar show; debug, off unless enabled
// (orvanta.app.notices.debug=true), for tests of the whole program.
Q_DECLARE_LOGGING_CATEGORY(lcNoticesShown)
