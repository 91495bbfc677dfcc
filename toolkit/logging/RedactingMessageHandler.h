#pragma once

namespace toolkit {

// The process's Qt message handler: every log line, whatever its category and level, leaves
// with the secrets of SecretRegistry::shared() replaced, and then goes to the handler that was
// installed before (Qt's own when there was none). A second line of defence: secrets are not
// to be logged in the first place.
class RedactingMessageHandler {
public:
    // Installs the handler once per process; the host's main and the library's start-up both
    // call it, and later calls change nothing.
    static void install();
};

} // namespace toolkit
