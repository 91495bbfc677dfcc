#pragma once

#include "host/platform/NativeError.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace host {

// Awaits one start or stop of a stream within `bound`; a refusal or a time-out comes back as
// the error.
QCoro::Task<std::optional<NativeError>>
awaitStreamStep(QCoro::Task<void> step, std::chrono::milliseconds bound, QString timeoutText);

} // namespace host
