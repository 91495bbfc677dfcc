#pragma once

#include "app/models/account/ProcessingPurpose.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ProcessingConsentPrompt;

namespace toolkit::state {
class ProviderContainer;
}

struct ProcessingConsentOptions {
    // Bounds only the requirement fetch.
    std::optional<std::chrono::milliseconds> verificationTimeout;
    // Receives the error of any failure, before the message is shown.
    std::function<void(std::exception_ptr)> onFailure;
};

// Makes sure the account holds an accepted consent for `purpose` before data leaves the
// machine: true at once when the service already has one; otherwise asks through `prompt` and
// records the answer (a decline too). True only when the user allowed and the service recorded
// a grant. Never throws: failures go to `onFailure` and the prompt's message (while its screen
// is mounted), and answer false. A dialog that goes away without a choice is such a failure,
// and nothing is recorded. A screen that is gone by the time the requirement arrives gets false
// without a dialog.
QCoro::Task<bool> requestProcessingConsent(std::shared_ptr<ProcessingConsentPrompt> prompt,
                                           toolkit::state::ProviderContainer& container,
                                           ProcessingPurpose purpose,
                                           ProcessingConsentOptions options = {});
