/*
 * Runs a fresh update check and then opens the download link it yields, with a message when there
 * is no link or it can't be opened.
 */
#include "app/screens/settings/SettingsScreenState.h"

#include "app/gen_l10n/L10n.h"
#include "app/providers/AppVersionNotifier.h"
#include "app/providers/VersionProviders.h"
#include "toolkit/state/ProviderContainer.h"

#include <QWidget>

QCoro::Task<void> SettingsScreenState::handleManualNativeDownload() {
    // Checked again after each wait: once the view is gone the method returns without touching the
    // state object.
    QPointer<QWidget> view = m_view;
    std::shared_ptr<AppVersionNotifier> versions = m_container.notifierPtr(appVersionProvider);
    co_await versions->checkForUpdate();
    if (!view) {
        co_return;
    }
    // A failed fresh check leaves the answer of an earlier check of this run, which still
    // names a compatible download.
    const std::optional<VersionCheckResponse> response = versions->state().response;
    if (!response || !AppVersionNotifier::downloadLink(*response)) {
        showSnackBar(pickTable("No download link available", "暂无可用的下载链接"));
        co_return;
    }
    const bool opened = co_await versions->openDownload(*response);
    // Success needs no message, and without a view there is nowhere to show one.
    if (opened || !view) {
        co_return;
    }
    showSnackBar(L10n::pickForLocaleOf(view, QStringLiteral("Could not open the download link"),
                                       QStringLiteral("无法打开下载链接")));
}
