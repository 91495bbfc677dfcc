#pragma once

#include "app/models/account/ProcessingConsentRequirement.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// What requestProcessingConsent shows the user, given by the screen that asks: the consent
// dialog and the message of a failure. The request decides and records; the prompt shows.
class ProcessingConsentPrompt {
public:
    enum class Failure { requirement, record };

    virtual ~ProcessingConsentPrompt() = default;

    // Whether the screen that asked is still there.
    virtual bool isMounted() const = 0;
    // The user's choice (true: allow); nothing when the dialog went away without one.
    // `openPolicy` opens the requirement's policy page; its outcome does not concern the dialog.
    virtual QCoro::Task<std::optional<bool>> ask(ProcessingConsentRequirement requirement,
                                                 std::function<void(QString)> openPolicy) = 0;
    // The failure's message under the screen; called only while it is mounted.
    virtual void showFailure(Failure failure) = 0;
};
