/*
 * Turns the consent dialog into an answer a coroutine can await: true, false, or nothing when the
 * screen is gone or the dialog is destroyed without a choice. ask() opens the dialog and suspends
 * on a promise that either of two signals can fulfil. The screen is held by a guarded pointer,
 * tested before use because it may be destroyed between calls. The free functions tie a screen to
 * the consent request and to its error messages.
 */
#include "app/widgets/ProcessingConsentDialogPrompt.h"

#include "app/widgets/ConsentCopy.h"
#include "app/widgets/ProcessingConsentDialog.h"
#include "app/widgets/SnackBar.h"
#include "toolkit/async/SharedFuture.h"

ProcessingConsentDialogPrompt::ProcessingConsentDialogPrompt(QPointer<QWidget> context)
    : m_context(std::move(context)) {}

bool ProcessingConsentDialogPrompt::isMounted() const {
    return !m_context.isNull();
}

QCoro::Task<std::optional<bool>>
ProcessingConsentDialogPrompt::ask(ProcessingConsentRequirement requirement,
                                   std::function<void(QString)> openPolicy) {
    if (!m_context) {
        co_return std::nullopt;
    }
    // The parent is the top-level window, so the dialog lives and dies with that window and not
    // with the screen inside it.
    auto* dialog = new ProcessingConsentDialog(std::move(requirement), ConsentCopy::of(m_context),
                                               std::move(openPolicy), m_context->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Both handlers below hold a copy that answers the same future, so the answer does not depend
    // on this frame's own object.
    toolkit::Promise<std::optional<bool>> answer;
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [answer](int result) mutable { answer.setValue(result == 1); });
    // Only the first value counts: after a choice, the deletion that follows changes nothing.
    QObject::connect(dialog, &QObject::destroyed,
                     [answer]() mutable { answer.setValue(std::optional<bool>()); });
    // open() returns at once, so the wait happens in the coroutine and not in a nested event loop.
    // The signals are connected before it, and no outcome can be missed.
    dialog->open();
    co_return co_await answer.future();
}

void ProcessingConsentDialogPrompt::showFailure(Failure failure) {
    if (!m_context) {
        return;
    }
    const ConsentCopy& copy = ConsentCopy::of(m_context);
    showConsentError(m_context,
                     failure == Failure::requirement ? copy.requirementError : copy.recordError);
}

QCoro::Task<bool> requestProcessingConsent(QPointer<QWidget> context,
                                           toolkit::state::ProviderContainer& container,
                                           ProcessingPurpose purpose,
                                           ProcessingConsentOptions options) {
    // Passing a prompt object selects the overload that takes one, so this call does not come back
    // here.
    return requestProcessingConsent(
        std::make_shared<ProcessingConsentDialogPrompt>(std::move(context)), container, purpose,
        std::move(options));
}

void showConsentError(QWidget* context, const QString& message) {
    if (context) {
        SnackBar::show(context->window(), message);
    }
}
