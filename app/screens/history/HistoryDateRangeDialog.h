#pragma once

#include <QDate>
#include <QDialog>

#include <optional>

class QCalendarWidget;

// Picks a range of days between 1 January 2020 and today: the first and the last day, each
// answered as its local midnight.
class HistoryDateRangeDialog : public QDialog {
    Q_OBJECT

public:
    HistoryDateRangeDialog(std::optional<QDate> start, std::optional<QDate> end, QDate today,
                           QWidget* parent = nullptr);

    QDate startDate() const;
    QDate endDate() const;

private:
    QCalendarWidget* m_start;
    QCalendarWidget* m_end;
};
