#pragma once

#include "toolkit/state/Subscription.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace toolkit::state {
class ProviderContainer;
}

// The workspace's history page: the list pane, or the detail pane of the selected entry while
// the history content is `detail`. Each return to the list makes a new list pane (with an
// empty search field and previews off); the list's state itself lives on in its notifier.
class HistorySection : public QWidget {
    Q_OBJECT

public:
    explicit HistorySection(toolkit::state::ProviderContainer& container,
                            QWidget* parent = nullptr);
    ~HistorySection() override;

    // The pane shown: a HistoryScreen or a HistoryDetailScreen.
    QWidget* pane() const { return m_pane; }

private:
    void follow();

    toolkit::state::ProviderContainer& m_container;
    toolkit::state::Subscription m_content;
    toolkit::state::Subscription m_selected;
    QPointer<QWidget> m_pane;
    std::optional<qint64> m_shownEntry;
};
