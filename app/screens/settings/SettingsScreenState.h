#pragma once

#include "app/core/time/Iso8601.h"
#include "app/models/account/AccountDeletionReauth.h"
#include "app/models/account/UserProfile.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class AccountService;
class SecureStorageService;
class QWidget;

namespace toolkit::state {
class ProviderContainer;
}

// The state and the actions of the settings screen: the floating-mode preference, the version
// shown, the busy flag that hides the items while an action runs, and the data, consent and
// account-deletion actions. It lives as long as its screen (a child of the view); an action
// whose screen went away ends at its next step without showing anything.
class SettingsScreenState : public QObject {
    Q_OBJECT

public:
    static inline const QString kConsentWithdrawn = QStringLiteral("consent_withdrawn");
    static inline const QString kLocalDataCleared = QStringLiteral("local_data_cleared");
    static inline const QString kAccountDeactivated = QStringLiteral("account_deactivated");

    // Starts reading the preference and the version; `view` shows the dialogs and messages.
    SettingsScreenState(toolkit::state::ProviderContainer& container, QWidget* view);
    ~SettingsScreenState() override;

    const std::shared_ptr<SecureStorageService>& storage() const { return m_storage; }
    bool autoEnterFloatingMode() const { return m_autoEnterFloatingMode; }
    bool busy() const { return m_busy; }
    // A browser sign-in confirming the user runs; it can be cancelled from the busy view.
    bool providerSignInRunning() const { return m_providerSignIn; }
    void cancelProviderSignIn();
    const QString& appVersion() const { return m_appVersion; }

    QCoro::Task<void> loadSettings();
    void loadAppVersion();
    void showSnackBar(const QString& text);
    // Cancel (the default button) gives false, Confirm true, any other dismissal false.
    QCoro::Task<bool> showConfirmDialog(QString title, QString content);
    QCoro::Task<void> toggleAutoEnterFloatingMode(bool value);
    // The in-app updater cannot update this installation: a fresh version check, then the
    // download page of the newest answer of this run.
    QCoro::Task<void> handleManualNativeDownload();

    // Drops the realtime connection, asks the workspace to end its session with `reason`, and
    // waits for that (or for capture to stop when the workspace published nothing). Needs no
    // screen: the clean-up flows also run it.
    static QCoro::Task<void>
    stopRealtimeForLocalAction(toolkit::state::ProviderContainer& container,
                               QString reason = kConsentWithdrawn);
    QCoro::Task<void> showProcessingConsentSettings();
    QCoro::Task<void> clearAllData();

    QCoro::Task<void> deleteAccount();
    QCoro::Task<void> cancelScheduledDeletion();
    static QString deletionError(const QString& code, bool chinese);
    // Local time with milliseconds, and three more digits when the microseconds are not zero.
    static QString formatLocalTime(Instant instant);

Q_SIGNALS:
    void changed();

private:
    bool chinese() const;
    QString pickTable(const char* en, const char* zh) const;
    void setBusy(bool busy);
    QCoro::Task<std::optional<AccountDeletionReauth>>
    reauthenticateForDeletion(std::shared_ptr<AccountService> accounts, UserProfile profile,
                              bool chinese);
    QCoro::Task<bool> reauthenticateWithProvider(QString provider);
    QCoro::Task<std::optional<AccountDeletionReauth>>
    passwordProof(std::shared_ptr<AccountService> accounts, bool chinese);

    toolkit::state::ProviderContainer& m_container;
    QPointer<QWidget> m_view;
    std::shared_ptr<SecureStorageService> m_storage;
    bool m_autoEnterFloatingMode = false;
    bool m_busy = true;
    bool m_providerSignIn = false;
    QString m_appVersion = QStringLiteral("1.0.0");
};
