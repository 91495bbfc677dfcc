#pragma once

#include "app/models/account/ProcessingPurpose.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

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
// machine: true at once when the service already has one; otherwise asks with the consent
// dialog over `context` and records the answer (a decline too). True only when the user
// allowed and the service recorded a grant. Never throws: failures go to `onFailure` and a
// message under `context` (when it still exists), and answer false. A context that is gone
// by the time the requirement arrives gets false without a dialog.
QCoro::Task<bool> requestProcessingConsent(QPointer<QWidget> context,
                                           toolkit::state::ProviderContainer& container,
                                           ProcessingPurpose purpose,
                                           ProcessingConsentOptions options = {});

// One snack bar with `message` over the context's window.
void showConsentError(QWidget* context, const QString& message);
