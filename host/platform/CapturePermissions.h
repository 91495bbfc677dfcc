#pragma once

#include <QCoroTask>

namespace host {

// Authorisation of microphone capture; the raw values are the ones logged.
enum class MicrophoneAuthorization : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorized = 3,
};

// Whether this process may record system audio and the microphone.
class CapturePermissions {
public:
    virtual ~CapturePermissions() = default;

    virtual bool screenCapturePreflight() = 0;
    virtual bool requestScreenCapture() = 0;
    virtual MicrophoneAuthorization microphoneStatus() = 0;
    virtual QCoro::Task<bool> requestMicrophone() = 0;
};

} // namespace host
