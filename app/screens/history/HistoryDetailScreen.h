#pragma once

#include "app/models/HistoryEntry.h"
#include "app/providers/CaptionSessionProviders.h"
#include "toolkit/state/Subscription.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace toolkit::state {
class ProviderContainer;
template <typename T> class AsyncValue;
} // namespace toolkit::state

// The detail pane of one saved session: a header (back, time and languages, copy, delete) over
// its caption rows, or its stored full texts when it has none, with the AI summary section.
// Only the entry's owner sees it: for anyone else (or nobody) it shows a single sentence and
// reads nothing.
class HistoryDetailScreen : public QWidget {
    Q_OBJECT

public:
    HistoryDetailScreen(toolkit::state::ProviderContainer& container, HistoryEntry entry,
                        QWidget* parent = nullptr);
    ~HistoryDetailScreen() override;

    const HistoryEntry& entry() const { return m_entry; }
    // Back to the list: the list pane first, then no entry selected.
    void back();
    // "Original\n<orig>\n\nTranslation\n<trans>", in the table's language.
    QString clipboardText() const;
    void copy();
    void requestDelete();

protected:
    void changeEvent(QEvent* event) override;

private:
    void followUser();
    void showBody(const toolkit::state::AsyncValue<std::optional<CaptionHistorySnapshot>>& value);
    void replaceBody(QWidget* body);
    QCoro::Task<void> deleteConfirmed();
    void retranslate();

    toolkit::state::ProviderContainer& m_container;
    HistoryEntry m_entry;
    std::optional<QString> m_userId;
    toolkit::state::Subscription m_auth;
    toolkit::state::Subscription m_snapshot;
    QStackedWidget* m_pages;
    QLabel* m_foreign;
    QWidget* m_content;
    QPushButton* m_back;
    QLabel* m_summaryLine;
    QToolButton* m_copy;
    QToolButton* m_delete;
    QPointer<QWidget> m_body;
};
