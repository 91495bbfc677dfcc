#pragma once

#include "app/models/HistoryState.h"
#include "toolkit/state/Subscription.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class HistoryEntryCard;
class HistoryFilterBar;
class HistoryNotifier;
class ProgressSpinner;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace toolkit::state {
class ProviderContainer;
}

// The history list pane: search, filter chips, the custom range, the result count, the error
// line and the entry cards, which are built a batch at a time as the list scrolls. Pressing a
// card selects its entry and switches the history section to the detail pane. The search text
// and the preview switch belong to this pane and end with it.
class HistoryScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCardBatch = 12;
    // Pixels from the end of the built cards at which the next batch is built.
    static constexpr int kLoadAhead = 200;

    explicit HistoryScreen(toolkit::state::ProviderContainer& container, QWidget* parent = nullptr);
    ~HistoryScreen() override;

    // Cards built so far (the first batches of the displayed entries).
    int builtCards() const { return int(m_cards.size()); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    HistoryNotifier& notifier() const;
    void present(const HistoryState& state);
    void showEntries(const SharedList<HistoryEntry>& entries);
    void appendBatch();
    void appendNearEnd();
    void fillViewport();
    void openEntry(const HistoryEntry& entry);
    void openRangePicker();
    void reload();
    void retranslate();

    toolkit::state::ProviderContainer& m_container;
    toolkit::state::Subscription m_subscription;
    HistoryState m_state;
    std::optional<QString> m_damagedCopy;
    SharedList<HistoryEntry> m_entries;
    std::vector<HistoryEntryCard*> m_cards;
    bool m_previews = false;
    QLineEdit* m_search;
    HistoryFilterBar* m_filters;
    QLabel* m_count;
    QLabel* m_error;
    QStackedWidget* m_body;
    ProgressSpinner* m_spinner;
    QWidget* m_empty;
    QLabel* m_emptyText;
    QPushButton* m_retry;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
};
