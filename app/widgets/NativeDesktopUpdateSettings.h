#pragma once

#include "app/models/NativeDesktopUpdateState.h"
#include "toolkit/state/Subscription.h"

#include <QWidget>

#include <functional>
#include <memory>

class NativeDesktopUpdateNotifier;
class QLabel;
class QPushButton;

namespace toolkit::state {
class ProviderContainer;
}

// The host updater's state as a small panel: a status line for its stage, the failure code
// (selectable, for support), the download's percent while it runs and, with actions, check,
// install-and-relaunch, manual download and refresh. It holds no update state: every change of the
// updater's state rebuilds it.
class NativeDesktopUpdateSettings : public QWidget {
    Q_OBJECT
public:
    NativeDesktopUpdateSettings(toolkit::state::ProviderContainer& container, bool showActions,
                                std::function<void()> onManualDownload = {},
                                QWidget* parent = nullptr);
    ~NativeDesktopUpdateSettings() override;

    // The status line for a state; public so the dialog and the settings agree on it.
    static QString statusText(const NativeDesktopUpdateState& state, bool chinese);
    // How much of the download has arrived, while the host reports it; empty otherwise.
    static QString progressText(const NativeDesktopUpdateState& state, bool chinese);

protected:
    void changeEvent(QEvent* event) override;

private:
    bool chinese() const;
    QString text(const char* en, const char* zh) const;
    void present();

    std::shared_ptr<NativeDesktopUpdateNotifier> m_updates;
    bool m_usesInApp = false;
    std::function<void()> m_onManualDownload;
    NativeDesktopUpdateState m_state;
    toolkit::state::Subscription m_watching;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_progress = nullptr;
    QLabel* m_failure = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_resumeInstall = nullptr;
    QPushButton* m_manualDownload = nullptr;
    QPushButton* m_refresh = nullptr;
};
