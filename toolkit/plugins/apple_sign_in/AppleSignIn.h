#pragma once

namespace toolkit {

// Apple sign-in. No desktop of this build offers it, so the plug-in is present for the
// library to ask, and always answers that it is unavailable.
class AppleSignIn {
public:
    bool isAvailable() const { return false; }
};

} // namespace toolkit
