#pragma once

#include <stdexcept>

// The keychain could not be brought into a safe state (a session may be left half cleared).
// Every flow of the sign-in state answers it by blocking local storage.
class AuthStorageClearException : public std::runtime_error {
public:
    AuthStorageClearException()
        : std::runtime_error("Local sign-in credentials could not be cleared safely") {}
};
