#pragma once

#include "app/startup/LaunchSignals.h"
#include "toolkit/state/Provider.h"

#include <memory>

// The run's launch signals; the entry point overrides this cell with the instance its
// framework-error hook writes to.
inline const toolkit::state::Provider<std::shared_ptr<LaunchSignals>>
    launchSignalsProvider([](toolkit::state::Ref&) { return std::make_shared<LaunchSignals>(); },
                          QStringLiteral("launchSignalsProvider"));

// Completes once the main window has been shown and focused.
inline const toolkit::state::Provider<toolkit::SharedFuture<void>> mainWindowShownProvider(
    [](toolkit::state::Ref& ref) { return ref.watch(launchSignalsProvider)->mainWindowShown(); },
    QStringLiteral("mainWindowShownProvider"));
