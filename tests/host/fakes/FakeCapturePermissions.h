/*
 * Answers permission queries from public fields that a test sets beforehand, with everything
 * granted by default, and counts the two kinds of request.
 */
#pragma once

#include "host/platform/CapturePermissions.h"

namespace hosttest {

class FakeCapturePermissions final : public host::CapturePermissions {
public:
    bool preflight = true;
    bool screenRequestAnswer = true;
    host::MicrophoneAuthorization status = host::MicrophoneAuthorization::authorized;
    bool microphoneRequestAnswer = true;
    int microphoneRequests = 0;
    int screenRequests = 0;

    bool screenCapturePreflight() override { return preflight; }
    bool requestScreenCapture() override {
        ++screenRequests;
        return screenRequestAnswer;
    }
    host::MicrophoneAuthorization microphoneStatus() override { return status; }
    // Asking leaves `status` unchanged; a test that wants microphoneStatus() to follow the answer
    // sets it itself.
    QCoro::Task<bool> requestMicrophone() override {
        ++microphoneRequests;
        co_return microphoneRequestAnswer;
    }
};

} // namespace hosttest
