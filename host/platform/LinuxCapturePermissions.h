#pragma once

#include "host/platform/CapturePermissions.h"

namespace host {

// Any client of the user's sound server may record its sources, so there is no gate to ask:
// a missing server or device shows up as a capture failure, not as a refused permission.
class LinuxCapturePermissions final : public CapturePermissions {
public:
    bool screenCapturePreflight() override { return true; }
    bool requestScreenCapture() override { return true; }
    MicrophoneAuthorization microphoneStatus() override {
        return MicrophoneAuthorization::authorized;
    }
    QCoro::Task<bool> requestMicrophone() override;
};

} // namespace host
