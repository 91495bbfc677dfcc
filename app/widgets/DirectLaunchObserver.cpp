/*
 * Two inputs, the future for the shown window and the subscription to the sign-in status, meet in
 * one gate that lets the observation be scheduled a single time. The coroutine started from there
 * marks the launch as ready in the journal and is kept as a shared future, so that a later sign-in
 * can wait for it before flushing. A failed read of the launch signals counts as a launch error,
 * which keeps the run out of the journal.
 */
#include "app/widgets/DirectLaunchObserver.h"

#include "app/core/DetachedTask.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/LaunchJournalProviders.h"
#include "app/providers/LaunchProviders.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

DirectLaunchObserver::DirectLaunchObserver(toolkit::state::ProviderContainer& container,
                                           QWidget* child, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_child(child) {
    setObjectName(QStringLiteral("direct-launch-observer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    try {
        m_container.read(mainWindowShownProvider).then(this, [this] {
            m_windowShown = true;
            maybeSchedule();
        });
        m_status = m_container.listen(
            authStatusProvider, [this](const AuthStatus& status) { onStatus(status); }, true);
    } catch (...) {
        detached::logFailure(QStringLiteral("Launch observer"), std::current_exception());
    }
}

bool DirectLaunchObserver::launchErrorObserved() const {
    try {
        return m_container.read(launchSignalsProvider)->launchErrorObserved();
    } catch (...) {
        return true; // without its signals a launch cannot be told successful
    }
}

void DirectLaunchObserver::onStatus(AuthStatus status) {
    // The new status is stored before maybeSchedule() reads it; the old one tells a real sign-in
    // from a repeated authenticated status.
    const AuthStatus previous = std::exchange(m_lastStatus, status);
    maybeSchedule();
    // Before the observation exists there is nothing to wait for: observe() then flushes by itself
    // if it finds the user authenticated.
    if (status == AuthStatus::authenticated && previous != AuthStatus::authenticated &&
        m_observation.isValid() && !launchErrorObserved()) {
        runDetached(flushAfterObservation(), QStringLiteral("Launch journal flush"));
    }
}

void DirectLaunchObserver::maybeSchedule() {
    // Both inputs call this in either order, and the later one gets through.
    if (!m_windowShown || m_lastStatus == AuthStatus::unknown || m_scheduled) {
        return;
    }
    m_scheduled = true;
    // After the current frame: a framework error reported before then still counts.
    QTimer::singleShot(0, this, [this] {
        if (!launchErrorObserved()) {
            m_observation = toolkit::SharedFuture<void>::fromTask(observe());
        }
    });
}

QCoro::Task<void> DirectLaunchObserver::observe() {
    QPointer<DirectLaunchObserver> self(this);
    try {
        const auto journal = m_container.read(directLaunchJournalProvider);
        const auto release = m_container.read(directLaunchReleaseProvider);
        if (!journal || !release) {
            co_return;
        }
        journal->observeReady(*release);
        // The container is reached through this widget, so it is read again only while the widget
        // lives.
        if (self && m_container.read(authStatusProvider) == AuthStatus::authenticated) {
            co_await journal->flush();
        }
    } catch (...) {
    }
}

QCoro::Task<void> DirectLaunchObserver::flushAfterObservation() {
    QPointer<DirectLaunchObserver> self(this);
    // A local copy keeps the future usable if the widget goes away during the wait.
    toolkit::SharedFuture<void> observation = m_observation;
    try {
        co_await observation;
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    try {
        if (const auto journal = m_container.read(directLaunchJournalProvider)) {
            co_await journal->flush();
        }
    } catch (...) {
    }
}
