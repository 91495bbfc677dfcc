/*
 * Opens web pages through the injected launcher after checking them. Free text is checked in
 * launch, fixed targets and policy links go through the navigation policy, and all of these paths
 * end in open. Failures surface as UrlLauncherException when the returned task is awaited.
 */
#include "app/config/UrlLauncherService.h"

#include "app/config/UrlLauncherException.h"

UrlLauncherService::UrlLauncherService(std::shared_ptr<toolkit::UrlLauncher> opener,
                                       ExternalNavigationPolicy policy)
    : m_opener(std::move(opener))
    , m_policy(std::move(policy)) {}

QCoro::Task<void> UrlLauncherService::launch(QString text) const {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        throw UrlLauncherException(kInvalidLink);
    }
    co_await open(m_opener, url);
}

// This and the next two are plain functions that pass on the task of launchTarget, so its
// exception reaches whoever awaits the result.
QCoro::Task<void> UrlLauncherService::launchPrivacyPolicy() const {
    return launchTarget(ExternalNavigationTarget::privacy);
}

QCoro::Task<void> UrlLauncherService::launchTermsOfService() const {
    return launchTarget(ExternalNavigationTarget::terms);
}

QCoro::Task<void> UrlLauncherService::launchRegisterPage() const {
    return launchTarget(ExternalNavigationTarget::registration);
}

QCoro::Task<void> UrlLauncherService::launchTarget(ExternalNavigationTarget target) const {
    const auto url = m_policy.urlFor(target);
    if (!url) {
        throw UrlLauncherException(kChannelForbidsLink);
    }
    co_await open(m_opener, *url);
}

QCoro::Task<void> UrlLauncherService::launchProcessingPolicy(QString text) const {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const auto destination =
        url.isValid() ? m_policy.processingPolicyDestination(url) : std::nullopt;
    // Unparsable text and a link the policy refuses end in the same message.
    if (!destination) {
        throw UrlLauncherException(kChannelForbidsPolicyLink);
    }
    co_await open(m_opener, *destination);
}

// Static, with its own copies of the launcher and the address, so nothing here depends on the
// service object while the launch is suspended.
QCoro::Task<void> UrlLauncherService::open(std::shared_ptr<toolkit::UrlLauncher> opener, QUrl url) {
    // Only https pages are ever handed to the browser, whatever produced the address.
    if (url.scheme() != QLatin1String("https")) {
        throw UrlLauncherException(kInvalidLink);
    }
    bool opened = false;
    // A missing launcher, a false result and any exception from the launcher all become
    // kBrowserUnavailable. The scheme check stays outside the try so that its own message
    // survives.
    try {
        if (opener) {
            opened = co_await opener->launch(url);
        }
    } catch (...) {
        opened = false;
    }
    if (!opened) {
        throw UrlLauncherException(kBrowserUnavailable);
    }
}
