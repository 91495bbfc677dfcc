#pragma once

#include "app/services/ProcessingConsentPrompt.h"
#include "app/services/ProcessingConsentRequest.h"

#include <QPointer>
#include <QWidget>

// The consent prompt of a screen: the modal ProcessingConsentDialog over the screen's window,
// in the copy of the screen's locale, and failure messages in a snack bar there.
class ProcessingConsentDialogPrompt : public ProcessingConsentPrompt {
public:
    explicit ProcessingConsentDialogPrompt(QPointer<QWidget> context);

    bool isMounted() const override;
    // Nothing when the dialog is destroyed (with its window) before a button closed it.
    QCoro::Task<std::optional<bool>> ask(ProcessingConsentRequirement requirement,
                                         std::function<void(QString)> openPolicy) override;
    void showFailure(Failure failure) override;

private:
    QPointer<QWidget> m_context;
};

// requestProcessingConsent with the dialog and messages over `context`, the calling screen.
QCoro::Task<bool> requestProcessingConsent(QPointer<QWidget> context,
                                           toolkit::state::ProviderContainer& container,
                                           ProcessingPurpose purpose,
                                           ProcessingConsentOptions options = {});

// One snack bar with `message` over the context's window.
void showConsentError(QWidget* context, const QString& message);
