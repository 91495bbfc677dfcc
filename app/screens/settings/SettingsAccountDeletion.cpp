// The danger-zone account actions of the settings screen: deletion and its cancellation.
#include "app/core/DetachedTask.h"
#include "app/providers/AccountServiceProvider.h"
#include "app/providers/ActiveAccountDeletionRequestProvider.h"
#include "app/providers/AuthProviders.h"
#include "app/screens/settings/DeletionInputDialog.h"
#include "app/screens/settings/SettingsMessageDialog.h"
#include "app/screens/settings/SettingsScreenState.h"
#include "app/services/AccountApiException.h"
#include "toolkit/core/Errors.h"
#include "toolkit/state/ProviderContainer.h"

#include <QWidget>

namespace {

QString deletionPick(bool chinese, const char* en, const char* zh) {
    return QString::fromUtf8(chinese ? zh : en);
}

// Gives the mode only for the button that carries kImmediate. "Cancel" answers 0 and a dismissed
// dialog gives an empty optional; neither equals 1, so both come back as none.
QCoro::Task<std::optional<AccountDeletionMode>> askDeletionMode(QWidget* view, bool chinese) {
    constexpr int kImmediate = 1;
    const QList<SettingsMessageDialog::Button> buttons{
        {deletionPick(chinese, "Cancel", "取消"), 0, false, QStringLiteral("deletion-mode-cancel")},
        {deletionPick(chinese, "Deactivate now", "立即停用账号"), kImmediate, true,
         QStringLiteral("deletion-mode-immediate")}};
    const std::optional<int> answer = co_await SettingsMessageDialog::ask(
        view, QStringLiteral("deletion-mode-dialog"),
        deletionPick(chinese, "Choose deletion timing", "选择删除方式"),
        deletionPick(chinese,
                     "Deleting your account and clearing this computer are separate actions. "
                     "Your account is deactivated now and can be recovered during a 7-day "
                     "recovery period; local history stays on this computer.",
                     "删除账号与清除本机数据是两项独立操作。账号将立即停用，7 天恢复期内可以"
                     "恢复；本机历史仍保留在这台电脑上。"),
        buttons);
    if (answer == kImmediate) {
        co_return AccountDeletionMode::immediate;
    }
    co_return std::nullopt;
}

// Only informs, so the answer of the dialog is ignored. Without an end time the text shows "-" in
// its place. It takes the widget as a parameter because the settings screen may already be gone
// when it runs.
QCoro::Task<void> showDeactivated(QWidget* view, bool chinese,
                                  std::optional<Instant> recoverableUntil) {
    const QString until = recoverableUntil ? SettingsScreenState::formatLocalTime(*recoverableUntil)
                                           : QStringLiteral("-");
    const QString text =
        chinese ? QStringLiteral("账号进入 7 天恢复期（截止 ") + until +
                      QStringLiteral("）。本机历史仍保留。恢复入口将在登录页提供。")
                : QStringLiteral("Your account is in its 7-day recovery period (until ") + until +
                      QStringLiteral("). Local history remains on this computer. Recovery is "
                                     "available from the sign-in screen.");
    // Arguments are built outside the co_await expression: GCC 12 mishandles temporaries there.
    const QList<SettingsMessageDialog::Button> buttons{
        {deletionPick(chinese, "Done", "知道了"), 0, true, QStringLiteral("deactivated-done")}};
    const QString title = deletionPick(chinese, "Account deactivated", "账号已停用");
    co_await SettingsMessageDialog::ask(view, QStringLiteral("deactivated-dialog"), title, text,
                                        buttons);
}

} // namespace

// Turns a service error code into a text for the user; deletion and its cancellation share it. An
// unknown code is appended to a general message, so a code "X" reads "Deletion request failed: X"
// and can still be reported.
QString SettingsScreenState::deletionError(const QString& code, bool chinese) {
    if (code == QLatin1String("ACCOUNT_DELETION_DISABLED") ||
        code == QLatin1String("FEATURE_DISABLED")) {
        return deletionPick(chinese,
                            "Account deletion is unavailable. Your account was not deleted and no "
                            "deletion request was created. Contact support.",
                            "账户删除功能当前未开放，账户未注销，也未创建删除请求。请联系支持。");
    }
    if (code == QLatin1String("INVALID_CREDENTIALS")) {
        return deletionPick(chinese, "Incorrect credential or code", "身份凭据或验证码不正确");
    }
    if (code == QLatin1String("REAUTH_REQUIRED")) {
        return deletionPick(chinese,
                            "Reauthentication is unavailable for this sign-in method. Check your "
                            "verified email.",
                            "无法使用当前登录方式重新验证，请检查已验证邮箱");
    }
    if (code == QLatin1String("DELETION_CANCELLATION_UNAVAILABLE")) {
        return deletionPick(chinese, "There is no cancellable account deletion request.",
                            "当前没有可取消的账号删除计划");
    }
    return deletionPick(chinese, "Deletion request failed: ", "删除请求失败：") + code;
}

// Signs in again through the provider and checks that the same account came back. False means the
// sign-in did not happen and the caller may offer another method; a different account is an error
// and throws. Any provider other than "apple" is taken as Google.
QCoro::Task<bool> SettingsScreenState::reauthenticateWithProvider(QString provider) {
    QPointer<SettingsScreenState> self(this);
    // Shared ownership keeps the notifier alive through the waits, even if this object is
    // destroyed meanwhile.
    std::shared_ptr<AuthStateNotifier> auth = m_container.notifierPtr(authStateNotifierProvider);
    // Must be read before the sign-in, which can replace the active user.
    const std::optional<QString> before = auth->userId();
    bool signedIn = false;
    if (provider == QLatin1String("apple")) {
        signedIn = co_await auth->loginWithApple();
    } else {
        // Marks the time in which cancelProviderSignIn() has something to cancel; the signal lets
        // the view follow. The Apple branch never sets it.
        m_providerSignIn = true;
        Q_EMIT changed();
        signedIn = co_await auth->loginWithGoogle();
        if (self) {
            m_providerSignIn = false;
            Q_EMIT changed();
        }
    }
    if (!signedIn) {
        co_return false;
    }
    // With "a" before and "a" after, the proof holds. With "b" after, or with no user known
    // before, the new session is signed out and the deletion stops, so that no request is made for
    // the wrong account.
    if (before && before == auth->userId()) {
        co_return true;
    }
    co_await auth->logout();
    throw toolkit::StateError(
        QStringLiteral("Provider reauthentication changed the active account"));
}

// Does nothing unless a Google sign-in is running. The cancellation is detached, as the button
// that calls for it has no result to wait for.
void SettingsScreenState::cancelProviderSignIn() {
    if (m_providerSignIn) {
        runDetached(m_container.notifier(authStateNotifierProvider).cancelGoogleLogin(),
                    QStringLiteral("Provider sign-in cancel"));
    }
}

// None means that the user gave no password or the screen is gone. A password the service refuses
// is not turned into none: whatever the service throws goes on to deleteAccount().
QCoro::Task<std::optional<AccountDeletionReauth>>
SettingsScreenState::passwordProof(std::shared_ptr<AccountService> accounts, bool chinese) {
    QPointer<SettingsScreenState> self(this);
    const std::optional<QString> password =
        co_await DeletionInputDialog::askPassword(m_view, chinese);
    if (!password || !self) {
        co_return std::nullopt;
    }
    co_return co_await accounts->reauthenticateForAccountDeletion(*password);
}

// Tries the ways to prove identity in order: the provider the account was verified with, the other
// linked providers, the password, and last a code by email. With Google preferred, Apple linked
// too and a password set, the order is Google, Apple, password. A declined provider moves on to
// the next way, whereas a cancelled password or code dialog ends the attempt with none.
QCoro::Task<std::optional<AccountDeletionReauth>>
SettingsScreenState::reauthenticateForDeletion(std::shared_ptr<AccountService> accounts,
                                               UserProfile profile, bool chinese) {
    QPointer<SettingsScreenState> self(this);
    std::optional<QString> preferred;
    // The method counts only while that provider is still linked; otherwise the account is treated
    // as having no preferred provider.
    if (profile.verificationMethod == QStringLiteral("apple") && profile.isAppleLinked) {
        preferred = QStringLiteral("apple");
    } else if (profile.verificationMethod == QStringLiteral("google") && profile.isGoogleLinked) {
        preferred = QStringLiteral("google");
    }
    if (preferred) {
        if (co_await reauthenticateWithProvider(*preferred)) {
            co_return co_await accounts->reauthenticateForAccountDeletionWithProviderSession();
        }
    } else if (profile.hasPassword) {
        // Without a preferred provider the password comes first and is final: cancelling it does
        // not lead on to the linked providers.
        co_return co_await passwordProof(accounts, chinese);
    }
    if (!self) {
        co_return std::nullopt;
    }
    const std::pair<const char*, bool> others[] = {{"apple", profile.isAppleLinked},
                                                   {"google", profile.isGoogleLinked}};
    for (const auto& [provider, linked] : others) {
        const QString key = QString::fromLatin1(provider);
        // The preferred provider was already tried above, so it is not offered a second time.
        if (!linked || preferred == key) {
            continue;
        }
        if (co_await reauthenticateWithProvider(key)) {
            co_return co_await accounts->reauthenticateForAccountDeletionWithProviderSession();
        }
        if (!self) {
            co_return std::nullopt;
        }
    }
    // A password is still possible here only if a preferred provider was tried and declined;
    // without one, the password branch above has already returned.
    if (profile.hasPassword) {
        co_return co_await passwordProof(accounts, chinese);
    }
    // Last resort for an account without a password. The code is requested before the dialog
    // opens, and the challenge is kept because the service needs it together with the typed code.
    const AccountDeletionEmailOtpChallenge challenge =
        co_await accounts->requestAccountDeletionEmailOtp();
    if (!self) {
        co_return std::nullopt;
    }
    const std::optional<QString> code = co_await DeletionInputDialog::askEmailCode(m_view, chinese);
    if (!code || !self) {
        co_return std::nullopt;
    }
    co_return co_await accounts->reauthenticateForAccountDeletionWithEmailOtp(challenge, *code);
}

// Leads through the deletion: load the profile, choose the mode, prove identity, confirm, create
// the request, stop realtime work, sign out and report. Cancelling at any question ends it without
// a message and before a request is created. After each wait the object may be gone, so self is
// checked before a member is used.
QCoro::Task<void> SettingsScreenState::deleteAccount() {
    QPointer<SettingsScreenState> self(this);
    // Taken before the first wait, so later steps can reach the container without going through
    // this object.
    toolkit::state::ProviderContainer* container = &m_container;
    // Read once, so all dialogs and messages of one run use the same language.
    const bool zh = chinese();
    setBusy(true);
    std::optional<QString> failure;
    try {
        std::shared_ptr<AccountService> accounts = container->read(accountServiceProvider);
        // Loaded before the first question, so a failure here ends the run before the user has
        // decided anything.
        const UserProfile profile = co_await accounts->getUserProfile();
        co_await accounts->registerDeletionNoticeCapability();
        if (!self) {
            co_return;
        }
        const std::optional<AccountDeletionMode> mode = co_await askDeletionMode(m_view, zh);
        if (!self || !mode) {
            if (self) {
                setBusy(false);
            }
            co_return;
        }
        const std::optional<AccountDeletionReauth> proof =
            co_await reauthenticateForDeletion(accounts, profile, zh);
        if (!self || !proof) {
            if (self) {
                setBusy(false);
            }
            co_return;
        }
        std::shared_ptr<AuthStateNotifier> auth = container->notifierPtr(authStateNotifierProvider);
        // Taken only after the reauthentication, which may itself sign in again through a
        // provider. The check is repeated after later waits, so the run does not go on for an
        // identity that has changed in between.
        const AuthStateNotifier::IdentityCheck scope = auth->captureLocalIdentityScope();
        const bool confirmed = co_await showConfirmDialog(
            deletionPick(zh, "Confirm local history behavior", "确认本机历史处理"),
            deletionPick(zh,
                         "Deleting your account does not automatically delete transcript history "
                         "on this computer. Only the separate “Clear All Data” action removes "
                         "local data. Continue?",
                         "删除账号不会自动删除这台电脑上的字幕历史。只有单独执行“清除所有数据”"
                         "才会移除本机数据。确认继续？"));
        if (!self || !confirmed || !scope()) {
            if (self) {
                setBusy(false);
            }
            co_return;
        }
        std::optional<AccountDeletionRequestResult> created;
        try {
            // The first step that creates the request; everything before it can still be cancelled
            // without one.
            created = co_await accounts->createAccountDeletionRequest(*mode, *proof);
        } catch (...) {
            // The service may have acted on a request whose reply was lost: look again.
            container->invalidate(activeAccountDeletionRequestProvider);
            // Passed on so that the handlers below choose the message; this inner handler only
            // makes the request state be read again.
            throw;
        }
        if (!self || !scope()) {
            co_return;
        }
        container->invalidate(activeAccountDeletionRequestProvider);
        // Comes before the sign-out, so realtime work is ended while the sign-in is still in
        // place.
        co_await stopRealtimeForLocalAction(*container, kAccountDeactivated);
        if (!self || !scope()) {
            co_return;
        }
        // The sign-out makes the root replace the workspace with the sign-in screen at once;
        // the deactivation dialog goes over the window, which stays.
        const QPointer<QWidget> window = m_view ? m_view->window() : nullptr;
        const bool signedOut = co_await auth->retryLocalSignOut();
        // The request exists at this point, so the message speaks of the clean-up alone and does
        // not report the deletion as failed.
        if (!signedOut) {
            if (self) {
                showSnackBar(deletionPick(zh,
                                          "Account deactivation completed, but local credential "
                                          "cleanup failed. Retry local sign-in cleanup.",
                                          "账号停用请求已完成，但本机登录凭据清理失败。请重试清除"
                                          "本机登录。"));
                setBusy(false);
            }
            co_return;
        }
        if (window) {
            // Works on the window and local values only, since the sign-out may have destroyed
            // this object. The request result is set here, because a failed creation has already
            // left the block.
            co_await showDeactivated(window, zh, created->recoverableUntil);
        }
    } catch (const AccountApiException& error) {
        // Errors with a code get their own text; the handler after it covers the rest with a
        // general one. The text is only stored here and shown once self is known to exist.
        failure = deletionError(error.error, zh);
    } catch (const std::exception&) {
        failure = deletionPick(zh,
                               "The deletion request could not be created safely. Try again "
                               "later.",
                               "无法安全创建删除请求，请稍后重试");
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        showSnackBar(*failure);
    }
    // Reached after a failure and also after a full run whose screen still exists, so both release
    // the busy state.
    setBusy(false);
}

// Asks first and becomes busy only after a yes, so a declined question has nothing to undo.
// Success and failure both end in one message.
QCoro::Task<void> SettingsScreenState::cancelScheduledDeletion() {
    QPointer<SettingsScreenState> self(this);
    toolkit::state::ProviderContainer* container = &m_container;
    const bool zh = chinese();
    const bool confirmed = co_await showConfirmDialog(
        deletionPick(zh, "Cancel account deletion", "取消账号删除计划"),
        deletionPick(zh, "Your account will remain available. Cancel the deletion request?",
                     "账号将保持可用。确认取消删除计划？"));
    if (!confirmed || !self) {
        co_return;
    }
    setBusy(true);
    std::optional<QString> message;
    try {
        co_await container->read(accountServiceProvider)->cancelAccountDeletionRequest();
        // Only a cancellation that went through makes the screen read the request anew; after an
        // error the known state stays.
        container->invalidate(activeAccountDeletionRequestProvider);
        message = deletionPick(zh, "Account deletion request cancelled", "已取消账号删除计划");
    } catch (const AccountApiException& error) {
        message = deletionError(error.error, zh);
    } catch (const std::exception&) {
        // A cancellation that did not go through must not look as if it did.
        message = deletionPick(zh, "Account deletion could not be cancelled. Try again later.",
                               "无法取消账号删除计划，请稍后重试");
    }
    if (!self) {
        co_return;
    }
    // The message is always set here: by the success line or by one of the two handlers.
    showSnackBar(*message);
    setBusy(false);
}
