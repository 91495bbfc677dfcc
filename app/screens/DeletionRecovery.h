#pragma once

#include "app/screens/AccountRecoveryDialog.h"

#include <QCoroTask>
#include <QPointer>

#include <exception>
#include <memory>

class AccountService;

// One recovery of an account in its deletion recovery period, after the user chose how: with
// the password, or with a code that the service e-mails and the user then types in.
class DeletionRecovery {
public:
    enum class Outcome {
        cancelled, // no code was given, or the screen went away: nothing to show
        recovered,
        refused,
    };

    // Throws what the service calls throw. `screen` carries the code dialog.
    // Logs why a recovery failed, by the failure's own text only.
    static void logFailure(std::exception_ptr failure);

    static QCoro::Task<Outcome> run(std::shared_ptr<AccountService> service,
                                    AccountRecoveryDialog::Answer answer, QPointer<QWidget> screen);
};
