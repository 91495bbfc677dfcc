#pragma once

#include "app/models/VersionCheckResponse.h"
#include "app/widgets/NativeVersionUpdateInApp.h"
#include "toolkit/state/Provider.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppVersionNotifier;
class ModalOverlay;
class QLabel;
class QPushButton;

// The in-app updater as the update dialog uses it: a user-started check that answers true
// when in-app updating is unavailable for this installation, and the updater's status panel.
struct VersionUpdateInApp {
    std::function<QCoro::Task<bool>()> checkUnavailable;
    std::function<QWidget*(QWidget* parent)> panel; // none: no panel is shown
};

// The host's updater through its update client (a seam for tests).
inline const toolkit::state::Provider<VersionUpdateInApp> versionUpdateInAppProvider(
    [](toolkit::state::Ref& ref) { return nativeVersionUpdateInApp(ref); },
    QStringLiteral("versionUpdateInAppProvider"));

// The modal dialog that offers one update: versions, release notes (plain text), the
// mandatory warning, the in-app updater and the actions. A mandatory update cannot be
// dismissed (no click outside, no Escape).
class VersionUpdateDialog : public QWidget {
    Q_OBJECT
public:
    // Opens the dialog over `context`'s window; completes when it closes. Never fails.
    static QCoro::Task<void> show(QWidget* context, toolkit::state::ProviderContainer& container,
                                  VersionCheckResponse response);

    VersionUpdateDialog(ModalOverlay* route, std::shared_ptr<AppVersionNotifier> versions,
                        VersionUpdateInApp inApp, VersionCheckResponse response);

    bool isBusy() const { return m_busy; }
    bool isInAppUnavailable() const { return m_inAppUnavailable; }

private:
    void build();
    QString text(const char* en, const char* zh) const;
    QString inAppText(const char* en, const char* zh) const;
    void setBusy(bool busy);
    void showMessage(const QString& text) const;
    QCoro::Task<void> updateNow();
    QCoro::Task<void> manualDownload();
    QCoro::Task<void> skip();

    ModalOverlay* m_route;
    QPointer<QWidget> m_window;
    std::shared_ptr<AppVersionNotifier> m_versions;
    VersionUpdateInApp m_inApp;
    VersionCheckResponse m_response;
    bool m_busy = false;
    bool m_inAppUnavailable = false;
    QWidget* m_unavailableBox = nullptr;
    QPushButton* m_updateNow = nullptr;
    QPushButton* m_manualDownload = nullptr;
};
