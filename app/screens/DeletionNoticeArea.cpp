/*
 * Turns each change of the deletion-notice provider into what the top of the sign-in screen shows.
 * The constructor builds the card and then subscribes; from then on present() re-reads the
 * provider and rebuilds the view from two inputs: a retry taken from the current error, and the
 * state remembered in m_lastKnown. With neither, the whole area hides.
 */
#include "app/screens/DeletionNoticeArea.h"

#include "app/providers/DeletionNoticeProviders.h"
#include "app/screens/DeletionNoticeCard.h"
#include "app/services/LocalDataCleanupException.h"
#include "app/widgets/LocalDataCleanupFailedNotice.h"
#include "toolkit/state/ProviderContainer.h"

#include <QVBoxLayout>

DeletionNoticeArea::DeletionNoticeArea(toolkit::state::ProviderContainer& container,
                                       QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_layout(new QVBoxLayout(this))
    , m_card(new DeletionNoticeCard(this)) {
    setObjectName(QStringLiteral("deletion-notice-area"));
    m_layout->setContentsMargins(0, 0, 0, 16);
    m_layout->setSpacing(12);
    m_layout->addWidget(m_card);
    // Subscribed last, because present() uses m_card and m_layout.
    m_notices = container.listen(
        deletionNoticeLifecycleProvider, [this](const auto&) { present(); }, true);
}

void DeletionNoticeArea::present() {
    const auto notices = m_container.read(deletionNoticeLifecycleProvider);
    // Stays empty unless the current error is a clean-up failure, so a retry offered earlier
    // disappears once the provider reports anything else.
    std::optional<LocalDataCleanupException::Retry> retry;
    if (notices.hasError()) {
        try {
            std::rethrow_exception(notices.error());
        } catch (const LocalDataCleanupException& failure) {
            retry = failure.retry;
        } catch (...) {
            // Any other failed check leaves what was known.
        }
    } else if (const auto* state = notices.valueOrNull()) {
        m_lastKnown = *state;
    }

    if (m_cleanupNotice) {
        // Hidden at once so that it does not show beside its replacement; deletion waits for the
        // event loop, because the call may come from the notice's own retry callback.
        m_cleanupNotice->hide();
        m_cleanupNotice->deleteLater();
    }
    if (retry) {
        // The callback holds the container's address and not this area, so the container must
        // outlive the notice.
        auto* container = &m_container;
        auto* notice = new LocalDataCleanupFailedNotice(
            *retry, [container] { container->invalidate(deletionNoticeLifecycleProvider); }, this);
        m_layout->insertWidget(0, notice);
        m_cleanupNotice = notice;
    }
    if (m_lastKnown) {
        m_card->setState(*m_lastKnown);
    }
    m_card->setVisible(m_lastKnown.has_value());
    setVisible(retry.has_value() || m_lastKnown.has_value());
}
