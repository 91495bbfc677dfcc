/*
 * Carries one recovery from the user's answer to an outcome, by e-mailed code or by password. The
 * screen is watched through a QPointer and checked again after each await, since it can be
 * destroyed while the coroutine is suspended.
 */
#include "app/screens/DeletionRecovery.h"

#include "app/screens/ErrorText.h"
#include "app/screens/RecoveryCodeDialog.h"
#include "app/services/AccountService.h"

#include <QLoggingCategory>

// The same category name as in LoginScreen.cpp, so one logging rule covers both.
Q_LOGGING_CATEGORY(lcDeletionRecovery, "orvanta.app.LoginScreen")

void DeletionRecovery::logFailure(std::exception_ptr failure) {
    qCWarning(lcDeletionRecovery).noquote()
        << QStringLiteral("account recovery failed: ") + errorTextForm(failure);
}

QCoro::Task<DeletionRecovery::Outcome>
DeletionRecovery::run(std::shared_ptr<AccountService> service, AccountRecoveryDialog::Answer answer,
                      QPointer<QWidget> screen) {
    bool recovered = false;
    if (answer.useEmailCode) {
        AccountDeletionEmailOtpChallenge challenge =
            co_await service->requestRecoveryEmailOtp(answer.email);
        if (!screen) {
            co_return Outcome::cancelled;
        }
        const std::optional<QString> code = co_await RecoveryCodeDialog::ask(screen);
        // An empty optional means that no code was given; the challenge is then dropped without a
        // recovery call.
        if (!code || !screen) {
            co_return Outcome::cancelled;
        }
        recovered = co_await service->recoverAccountDeletionWithEmailOtp(std::move(challenge),
                                                                         *code, answer.email);
    } else {
        recovered = co_await service->recoverAccountDeletion(answer.email,
                                                             answer.password.value_or(QString()));
    }
    // A screen that has gone outranks the service's answer: even a successful recovery is reported
    // as cancelled here.
    if (!screen) {
        co_return Outcome::cancelled;
    }
    co_return recovered ? Outcome::recovered : Outcome::refused;
}
