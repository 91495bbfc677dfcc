#pragma once

#include <QCoroTask>

namespace host {

// Completes on the main thread once everything posted to it before the call has run: one
// thread's posted work runs in the order it was posted. A stop awaits this so the audio
// it handed over is on its way before the stop is answered.
QCoro::Task<void> afterPostedWork();

} // namespace host
