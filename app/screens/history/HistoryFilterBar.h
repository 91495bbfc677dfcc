#pragma once

#include "app/models/HistoryFilterType.h"

#include <QWidget>

#include <vector>

class QPushButton;

// The wrapping row of history filter chips: six filters, the custom range and the preview
// switch. The chip of the active filter is shown selected; none is while a custom range is
// active.
class HistoryFilterBar : public QWidget {
    Q_OBJECT

public:
    explicit HistoryFilterBar(QWidget* parent = nullptr);

    void setActiveFilter(HistoryFilterType filter);
    bool previewsShown() const;
    void retranslate();

Q_SIGNALS:
    void filterChosen(HistoryFilterType filter);
    void customRangeRequested();
    void previewsToggled(bool shown);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Chip {
        HistoryFilterType filter;
        const char* english;
        const char* chinese;
        QPushButton* button;
    };

    std::vector<Chip> m_chips;
    QPushButton* m_custom;
    QPushButton* m_previews;
    HistoryFilterType m_active = HistoryFilterType::all;
};
