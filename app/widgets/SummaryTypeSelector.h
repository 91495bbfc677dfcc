#pragma once

#include "app/models/AISummaryState.h"

#include "app/design_system/RoundedBox.h"

#include <vector>

class QLabel;
class QToolButton;
class SummaryTypeOption;

// The box that offers the three summary kinds, each sliding in after the one before.
class SummaryTypeSelector : public RoundedBox {
    Q_OBJECT

public:
    explicit SummaryTypeSelector(QWidget* parent = nullptr);

    // Shows for each kind whether it has a summary for `historyId` and whether it runs.
    void setStatus(const AISummaryState& state, qint64 historyId, bool possible);
    SummaryTypeOption* option(SummaryType type) const;
    void retranslate();

Q_SIGNALS:
    void chosen(SummaryType type);
    void closeRequested();

private:
    QLabel* m_title;
    QToolButton* m_close;
    std::vector<SummaryTypeOption*> m_options;
};
