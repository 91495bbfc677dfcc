// The data and consent actions of the settings screen.
#include "app/core/DetachedTask.h"
#include "app/core/database/AppDatabaseProvider.h"
#include "app/providers/AccountServiceProvider.h"
#include "app/providers/AudioServiceProvider.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/CaptionSessionProviders.h"
#include "app/providers/TerminologyProviders.h"
#include "app/providers/UrlLauncherServiceProvider.h"
#include "app/providers/WebSocketProviders.h"
#include "app/screens/settings/ConsentSettingsDialog.h"
#include "app/screens/settings/SettingsScreenState.h"
#include "app/services/DeletionNoticeLifecycle.h"
#include "app/services/SecureStorageService.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/state/ProviderContainer.h"

#include <QWidget>

namespace {

// Rethrows the stored exception to get its type back, as an exception_ptr can't be read directly.
// Anything derived from std::exception gives its what() text, decoded as UTF-8; anything else
// gives a fixed text. The pointer must not be null, because std::rethrow_exception has no defined
// behaviour for null.
QString settingsFailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Everything local but the stored session, removed after the sign-out: the caption history of
// every user, the presets and the preferences. Takes only what outlives the screen.
QCoro::Task<bool> clearSettingsLocalData(toolkit::state::ProviderContainer* container,
                                         std::shared_ptr<AppDatabase> database,
                                         std::shared_ptr<TerminologyStore> presets,
                                         std::shared_ptr<SecureStorageService> storage) {
    // The history goes first and its provider is invalidated after the wait, so a later read
    // doesn't return rows cached from before. An exception in one step leaves the steps after it
    // undone and reaches the caller through the task.
    co_await database->clearAllHistoryEntries();
    container->invalidate(captionHistoryProvider);
    container->invalidate(terminologyPresetsProvider);
    container->set(selectedTerminologyPresetProvider, std::nullopt);
    co_await presets->clearAll();
    // The bool of the whole cleanup is this last step's answer alone; the earlier steps can report
    // failure only by throwing.
    co_return co_await storage->clearNonAuthenticationData();
}

} // namespace

// Withdraws the realtime consent, signals the withdrawal and waits until live audio has stopped.
// The container is used only before the first suspension, so it need not outlive the wait, and the
// reason is taken by value.
QCoro::Task<void>
SettingsScreenState::stopRealtimeForLocalAction(toolkit::state::ProviderContainer& container,
                                                QString reason) {
    container.read(webSocketServiceProvider)->withdrawRealtimeConsent();
    // Written before the revision changes, since whoever reacts to the revision runs inside that
    // write and has to find the reason already in place.
    container.set(realtimeShutdownReasonProvider, reason);
    // The workspace reacts within this write and publishes the future of its stop.
    container.update(realtimeWithdrawalRevisionProvider, [](int revision) { return revision + 1; });
    // Read only after the revision was raised, otherwise this would be the future of an earlier
    // stop or none at all.
    toolkit::SharedFuture<void> completion = container.read(realtimeShutdownCompletionProvider);
    // With no valid future nobody took over the stop, so the recording is ended here directly. The
    // local shared pointer keeps the audio service alive while it stops.
    if (!completion.isValid()) {
        std::shared_ptr<AudioService> audio = container.read(audioServiceProvider);
        co_await audio->stopRecording();
        co_return;
    }
    co_await completion.toTask();
}

// Loads both consent requirements, lets the user pick one to withdraw, and records that
// withdrawal. The state object can be destroyed during any wait, so members are touched only after
// self has been checked again.
QCoro::Task<void> SettingsScreenState::showProcessingConsentSettings() {
    QPointer<SettingsScreenState> self(this);
    // Kept as a local pointer so that code running after a wait reaches the container without
    // going through this object.
    toolkit::state::ProviderContainer* container = &m_container;
    const bool zh = chinese();
    const auto pick = [zh](const char* en, const char* cn) {
        return QString::fromUtf8(zh ? cn : en);
    };
    setBusy(true);
    try {
        std::shared_ptr<AccountService> accounts = container->read(accountServiceProvider);
        // Both requests are created before either is awaited, so the second doesn't have to wait
        // for the first to finish.
        auto audio = toolkit::SharedFuture<ProcessingConsentRequirement>::fromTask(
            accounts->getProcessingConsentRequirement(ProcessingPurpose::realtimeAudio));
        auto summary = toolkit::SharedFuture<ProcessingConsentRequirement>::fromTask(
            accounts->getProcessingConsentRequirement(ProcessingPurpose::aiSummary));
        QList<ProcessingConsentRequirement> requirements;
        requirements.append(co_await audio.toTask());
        requirements.append(co_await summary.toTask());
        if (!self) {
            co_return;
        }
        // The busy state ends before the dialog opens, so the wait for the user's choice isn't
        // shown as loading.
        setBusy(false);
        std::shared_ptr<UrlLauncherService> launcher = container->read(urlLauncherServiceProvider);
        std::function<void()> openPolicy = [launcher] {
            runDetached(launcher->launchPrivacyPolicy(), QStringLiteral("Privacy policy"));
        };
        const std::optional<ProcessingConsentRequirement> chosen =
            co_await ConsentSettingsDialog::ask(m_view, requirements, zh, openPolicy);
        if (!self) {
            co_return;
        }
        if (!chosen) {
            setBusy(false);
            co_return;
        }
        // Decides both whether audio is stopped and which message follows. For a choice of
        // aiSummary it is false: a running recording goes on and the second text is shown.
        const bool audioConsent = chosen->purpose == ProcessingPurpose::realtimeAudio;
        if (audioConsent) {
            // Live audio stops before the service hears of the withdrawal.
            co_await stopRealtimeForLocalAction(*container, kConsentWithdrawn);
        }
        // Uses only locals of the coroutine, so the withdrawal is still sent when the screen was
        // closed while the audio was stopping. That is why self is checked after this call and not
        // before it.
        co_await accounts->recordProcessingConsent(ProcessingConsentDecision::withdrawn, *chosen);
        if (!self) {
            co_return;
        }
        // Only a live-audio withdrawal stopped anything; an AI-summary one says what it did.
        showSnackBar(audioConsent
                         ? pick("Consent withdrawn. Related processing is stopped and new requests "
                                "will be blocked.",
                                "已撤回；实时音频已停止，新的相关请求将被阻止")
                         : pick("Consent withdrawn. AI summaries are stopped and new summary "
                                "requests will be blocked.",
                                "已撤回；AI 总结已停止，新的总结请求将被阻止"));
    } catch (const std::exception&) {
        // Covers a failed load as well as a failed withdrawal, hence the wording "read or
        // updated".
        if (self) {
            showSnackBar(
                pick("Consent status could not be read or updated.", "无法读取或更新隐私同意状态"));
        }
    }
    // Reached after success and after a caught failure alike; without it, a failed load would
    // leave the spinner up.
    if (self) {
        setBusy(false);
    }
}

// Builds four callables (confirm, prepare, cleanup and the scope check), hands them to
// runScopedLocalDataCleanup and turns the outcome into a message. The data removal itself works on
// shared pointers and the container only, so it doesn't depend on the screen staying open.
QCoro::Task<void> SettingsScreenState::clearAllData() {
    QPointer<SettingsScreenState> self(this);
    toolkit::state::ProviderContainer* container = &m_container;
    std::shared_ptr<AuthStateNotifier> auth = container->notifierPtr(authStateNotifierProvider);
    const AuthStateNotifier::IdentityCheck scope = auth->captureLocalIdentityScope();
    // Tests self first, so a destroyed screen counts as out of scope and scope() isn't even asked.
    // The scope is captured before the confirmation, so later checks refer to the identity that
    // was present when the action began.
    std::function<bool()> isCurrentScope = [self, scope] { return self && scope(); };
    const QString failed = pickTable("Failed to clear data", "清除数据失败");

    // This callable and prepare hold a plain this pointer and may be called only while the state
    // object lives.
    std::function<QCoro::Task<bool>()> confirm = [this] {
        return showConfirmDialog(
            pickTable("Clear All Data", "清除所有数据"),
            // It names everything that goes, including what other accounts kept here.
            pickTable("This will clear all saved login information and settings, and the caption "
                      "history and terminology presets of every account on this computer. You "
                      "will need to log in again. Are you sure you want to continue?",
                      "这将清除所有保存的登录信息和设置，以及这台电脑上所有账号的字幕历史和术语"
                      "预设，您需要重新登录。确定要继续吗？"));
    };
    // Not a coroutine itself: it sets the busy state at once and returns the task of the stop, so
    // that task doesn't depend on the lambda's captures.
    std::function<QCoro::Task<void>()> prepare = [this, container] {
        setBusy(true);
        return stopRealtimeForLocalAction(*container, kLocalDataCleared);
    };
    auto database = container->read(appDatabaseProvider);
    auto presets = container->read(terminologyStoreProvider);
    auto storage = m_storage;
    // The lambda passes its captures on as by-value parameters, so the shared pointers live in the
    // coroutine's own frame even if the lambda is destroyed while the cleanup is suspended.
    std::function<QCoro::Task<bool>()> body = [container, database, presets, storage] {
        return clearSettingsLocalData(container, database, presets, storage);
    };
    std::function<QCoro::Task<LocalDataCleanupResult>()> cleanup = [auth, body, isCurrentScope] {
        return auth->clearLocalData(body, isCurrentScope);
    };

    std::optional<LocalDataCleanupResult> result;
    std::exception_ptr thrown;
    try {
        result = co_await runScopedLocalDataCleanup(cleanup, confirm, isCurrentScope, prepare);
    } catch (...) {
        // The exception is kept instead of reported here, so that the one check of self below
        // comes before any message, whichever way the cleanup ended.
        thrown = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (thrown) {
        showSnackBar(failed + QStringLiteral(": ") + settingsFailureText(thrown));
    } else if (result == LocalDataCleanupResult::failed) {
        // An outcome that is neither failed nor completed falls through both comparisons and shows
        // no message; only the busy state is reset.
        showSnackBar(failed);
    } else if (result == LocalDataCleanupResult::completed) {
        showSnackBar(pickTable("All data has been cleared", "所有数据已清除"));
    }
    setBusy(false);
}
