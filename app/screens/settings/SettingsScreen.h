#pragma once

#include "app/models/account/AccountDeletionRequestResult.h"
#include "toolkit/state/Subscription.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class SettingsItem;
class SettingsScreenState;

namespace toolkit::state {
class ProviderContainer;
}

// The settings page of the signed-in application: interface language, transcription, data
// and consent, the danger zone (account deletion, clearing all data) and the version, in
// cards at most 760 wide. While its state is busy the content is replaced by a spinner.
class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaximumCardWidth = 760;

    explicit SettingsScreen(toolkit::state::ProviderContainer& container,
                            QWidget* parent = nullptr);
    ~SettingsScreen() override;

    SettingsScreenState& state() const { return *m_state; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildSectionCard(const QString& objectName, QLabel** title,
                              const QList<QWidget*>& items);
    QLabel* buildSectionHeader(const QString& objectName);
    QWidget* buildVersionInfoItem();
    QWidget* buildUpdatePanel();
    void watchDeletionRequest();
    void openTerminology();
    void present();
    void retranslate();

    toolkit::state::ProviderContainer& m_container;
    SettingsScreenState* m_state;
    toolkit::state::Subscription m_deletionRequest;
    // The last answer about an active deletion request; kept while the cell reloads.
    std::optional<AccountDeletionRequestResult> m_activeRequest;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_spinner = nullptr;
    QPushButton* m_cancelSignIn = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_interfaceTitle = nullptr;
    QLabel* m_languageHeader = nullptr;
    QLabel* m_transcriptionTitle = nullptr;
    QLabel* m_dataTitle = nullptr;
    QLabel* m_dangerTitle = nullptr;
    QLabel* m_aboutTitle = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_version = nullptr;
    QPointer<QWidget> m_pushed;
    SettingsItem* m_terminology = nullptr;
    SettingsItem* m_floating = nullptr;
    SettingsItem* m_captureDiagnostics = nullptr;
    SettingsItem* m_consent = nullptr;
    SettingsItem* m_cancelDeletion = nullptr;
    SettingsItem* m_deleteAccount = nullptr;
    SettingsItem* m_clearData = nullptr;
};
