/*
 * Keeps one pane in place, list or detail, according to two shared values: the content state and
 * the selected entry. Both subscriptions lead to follow, which compares the wanted pane with the
 * one shown and swaps them if they differ.
 */
#include "app/screens/history/HistorySection.h"

#include "app/providers/HistoryProviders.h"
#include "app/screens/history/HistoryDetailScreen.h"
#include "app/screens/history/HistoryScreen.h"
#include "toolkit/state/ProviderContainer.h"

#include <QVBoxLayout>

HistorySection::HistorySection(toolkit::state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("history-section"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = container.listen(historyContentStateProvider,
                                 [this](const HistoryContentState&) { follow(); });
    m_selected = container.listen(selectedHistoryEntryProvider, [this](const auto&) { follow(); });
    follow();
}

HistorySection::~HistorySection() = default;

void HistorySection::follow() {
    const std::optional<HistoryEntry> selected = m_container.read(selectedHistoryEntryProvider);
    const bool detail =
        m_container.read(historyContentStateProvider) == HistoryContentState::detail && selected;
    const std::optional<qint64> wanted = detail ? std::optional(selected->id) : std::nullopt;
    // Opening an entry changes both values and can run follow twice. No id stands for the list, so
    // new data for the same entry does not rebuild its pane.
    if (m_pane && wanted == m_shownEntry) {
        return;
    }
    if (m_pane) {
        // A card press in the pane can lead here, so the pane must outlive the running call. It is
        // hidden at once and deleted later.
        m_pane->hide();
        m_pane->deleteLater();
    }
    m_shownEntry = wanted;
    if (detail) {
        m_pane = new HistoryDetailScreen(m_container, *selected, this);
    } else {
        m_pane = new HistoryScreen(m_container, this);
    }
    layout()->addWidget(m_pane);
}
