#pragma once

#include "app/config/ExternalNavigationPolicy.h"
#include "toolkit/plugins/url_launcher/UrlLauncher.h"

#include <QCoroTask>
#include <QString>

#include <memory>

// The one place that opens web pages in the system browser. Every operation completes when the
// browser was asked to open the page and otherwise fails with UrlLauncherException.
class UrlLauncherService {
public:
    static inline const QString kInvalidLink = QStringLiteral("无效链接");
    static inline const QString kChannelForbidsLink =
        QStringLiteral("当前分发渠道不允许打开此链接");
    static inline const QString kChannelForbidsPolicyLink =
        QStringLiteral("当前分发渠道不允许打开此隐私政策链接");
    static inline const QString kBrowserUnavailable =
        QStringLiteral("无法打开浏览器，请检查默认浏览器设置");

    UrlLauncherService(std::shared_ptr<toolkit::UrlLauncher> opener,
                       ExternalNavigationPolicy policy);

    // Opens an address given as text, for example a download link from the service. Only
    // https addresses with a host are opened: the text may come from outside, and the desktop
    // would otherwise also open local files or hand the address to any registered program.
    QCoro::Task<void> launch(QString text) const;

    QCoro::Task<void> launchPrivacyPolicy() const;
    QCoro::Task<void> launchTermsOfService() const;
    QCoro::Task<void> launchRegisterPage() const;

    // Opens the channel's own privacy page for a policy link the service offered (see
    // ExternalNavigationPolicy::processingPolicyDestination).
    QCoro::Task<void> launchProcessingPolicy(QString text) const;

private:
    QCoro::Task<void> launchTarget(ExternalNavigationTarget target) const;
    static QCoro::Task<void> open(std::shared_ptr<toolkit::UrlLauncher> opener, QUrl url);

    std::shared_ptr<toolkit::UrlLauncher> m_opener;
    ExternalNavigationPolicy m_policy;
};
