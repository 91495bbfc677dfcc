/*
 * Answers the microphone request with yes at once, without suspending.
 */
#include "host/platform/LinuxCapturePermissions.h"

namespace host {

QCoro::Task<bool> LinuxCapturePermissions::requestMicrophone() {
    co_return true;
}

} // namespace host
