#include "app/services/ProcessingConsentRequest.h"

#include "app/providers/AccountServiceProvider.h"
#include "app/providers/UrlLauncherServiceProvider.h"
#include "app/widgets/ConsentCopy.h"
#include "app/widgets/ProcessingConsentDialog.h"
#include "app/widgets/SnackBar.h"
#include "toolkit/async/WithTimeout.h"

namespace {

void reportConsentFailure(const ProcessingConsentOptions& options, const QPointer<QWidget>& context,
                          std::exception_ptr error, QString ConsentCopy::*text) {
    if (options.onFailure) {
        options.onFailure(error);
    }
    if (context) {
        showConsentError(context, ConsentCopy::of(context).*text);
    }
}

// The dialog's answer; a dialog that goes away without one (its window closed) counts as no.
QCoro::Task<bool> askWithDialog(QPointer<QWidget> context, ProcessingConsentRequirement requirement,
                                std::shared_ptr<UrlLauncherService> launcher) {
    auto openPolicy = [launcher](QString url) {
        if (launcher) {
            // Its outcome, failure included, does not concern the dialog.
            (void)toolkit::SharedFuture<void>::fromTask(launcher->launchProcessingPolicy(url));
        }
    };
    auto* dialog = new ProcessingConsentDialog(std::move(requirement), ConsentCopy::of(context),
                                               std::move(openPolicy), context->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    toolkit::Promise<bool> answer;
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [answer](int result) mutable { answer.setValue(result == 1); });
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.setValue(false); });
    dialog->open();
    co_return co_await answer.future();
}

} // namespace

void showConsentError(QWidget* context, const QString& message) {
    if (context) {
        SnackBar::show(context->window(), message);
    }
}

QCoro::Task<bool> requestProcessingConsent(QPointer<QWidget> context,
                                           toolkit::state::ProviderContainer& container,
                                           ProcessingPurpose purpose,
                                           ProcessingConsentOptions options) {
    std::shared_ptr<AccountService> service;
    std::shared_ptr<UrlLauncherService> launcher;
    ProcessingConsentRequirement requirement;
    try {
        service = container.read(accountServiceProvider);
        launcher = container.read(urlLauncherServiceProvider);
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
        if (!context) {
            co_return false;
        }
    } catch (...) {
        reportConsentFailure(options, context, std::current_exception(),
                             &ConsentCopy::requirementError);
        co_return false;
    }

    const bool allowed = co_await askWithDialog(context, requirement, launcher);

    try {
        const ProcessingConsentRecord record = co_await service->recordProcessingConsent(
            allowed ? ProcessingConsentDecision::granted : ProcessingConsentDecision::declined,
            requirement);
        co_return allowed&& record.decision == ProcessingConsentDecision::granted;
    } catch (...) {
        reportConsentFailure(options, context, std::current_exception(), &ConsentCopy::recordError);
        co_return false;
    }
}
