/*
 * Settles a consent question in two stages, each with its own try block and its own kind of
 * failure. The first reads the services and fetches the requirement, and ends early if consent is
 * already accepted or the screen is gone. The second asks the user and records the answer. Errors
 * of both stages go through reportConsentFailure() and end as false.
 */
#include "app/services/ProcessingConsentRequest.h"

#include "app/providers/AccountServiceProvider.h"
#include "app/providers/UrlLauncherServiceProvider.h"
#include "app/services/ProcessingConsentPrompt.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/core/Errors.h"

namespace {

void reportConsentFailure(const ProcessingConsentOptions& options, ProcessingConsentPrompt& prompt,
                          std::exception_ptr error, ProcessingConsentPrompt::Failure failure) {
    if (options.onFailure) {
        options.onFailure(error);
    }
    // Tested after onFailure has run, so a handler that closes the screen also suppresses the
    // message.
    if (prompt.isMounted()) {
        prompt.showFailure(failure);
    }
}

} // namespace

QCoro::Task<bool> requestProcessingConsent(std::shared_ptr<ProcessingConsentPrompt> prompt,
                                           toolkit::state::ProviderContainer& container,
                                           ProcessingPurpose purpose,
                                           ProcessingConsentOptions options) {
    using Failure = ProcessingConsentPrompt::Failure;
    std::shared_ptr<AccountService> service;
    std::function<void(QString)> openPolicy;
    ProcessingConsentRequirement requirement;
    try {
        service = container.read(accountServiceProvider);
        std::shared_ptr<UrlLauncherService> launcher = container.read(urlLauncherServiceProvider);
        // The launcher is captured by shared ownership, so the dialog can open the policy without
        // going back to the container.
        openPolicy = [launcher](QString url) {
            if (launcher) {
                // Its outcome, failure included, does not concern the dialog.
                (void)toolkit::SharedFuture<void>::fromTask(launcher->launchProcessingPolicy(url));
            }
        };
        auto fetch = service->getProcessingConsentRequirement(purpose);
        // Not a conditional expression: GCC 12 mishandles co_await inside one.
        if (options.verificationTimeout) {
            requirement =
                co_await toolkit::withTimeout(std::move(fetch), *options.verificationTimeout);
        } else {
            requirement = co_await std::move(fetch);
        }
        if (requirement.acceptedConsentId) {
            co_return true;
        }
        // Not treated as a failure: neither onFailure nor showFailure is called.
        if (!prompt->isMounted()) {
            co_return false;
        }
    } catch (...) {
        reportConsentFailure(options, *prompt, std::current_exception(), Failure::requirement);
        co_return false;
    }

    try {
        const std::optional<bool> choice = co_await prompt->ask(requirement, openPolicy);
        // The dialog torn down with its window is not the user's decline: nothing to record.
        if (!choice) {
            // Caught just below and reported as a record failure, before recordProcessingConsent()
            // is reached.
            throw toolkit::StateError(QStringLiteral("The consent dialog closed without a choice"));
        }
        const bool allowed = *choice;
        const ProcessingConsentRecord record = co_await service->recordProcessingConsent(
            allowed ? ProcessingConsentDecision::granted : ProcessingConsentDecision::declined,
            requirement);
        // Both sides must agree: an allowed request whose record comes back declined gives false,
        // and so does a recorded decline, without a failure report.
        co_return allowed&& record.decision == ProcessingConsentDecision::granted;
    } catch (...) {
        reportConsentFailure(options, *prompt, std::current_exception(), Failure::record);
        co_return false;
    }
}
