#pragma once

#include "app/models/HistoryEntry.h"

#include <QWidget>

class QLabel;
class SummaryButtonWidget;

namespace toolkit::state {
class ProviderContainer;
}

// The AI summary part of a history detail: the title, the summary button over the entry's
// full texts, and one result card per kind.
class HistorySummarySection : public QWidget {
    Q_OBJECT

public:
    HistorySummarySection(toolkit::state::ProviderContainer& container, const HistoryEntry& entry,
                          QWidget* parent = nullptr);

    SummaryButtonWidget* button() const { return m_button; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();

    QLabel* m_title;
    SummaryButtonWidget* m_button;
};
