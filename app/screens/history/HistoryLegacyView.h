#pragma once

#include "app/models/HistoryEntry.h"

#include <QScrollArea>

class QLabel;

namespace toolkit::state {
class ProviderContainer;
}

// The stored full texts of a history entry (for entries saved without caption segments, or
// whose segments could not be read), followed by the AI summary section.
class HistoryLegacyView : public QScrollArea {
    Q_OBJECT

public:
    HistoryLegacyView(toolkit::state::ProviderContainer& container, const HistoryEntry& entry,
                      QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* m_note = nullptr;
    QLabel* m_originalHeading = nullptr;
    QLabel* m_translationHeading = nullptr;
};
