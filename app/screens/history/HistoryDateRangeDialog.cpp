/*
 * Shows two calendars side by side and keeps their selections in order while the user picks. Each
 * calendar's change handler pulls the other one along when the two days would cross, so the
 * accessors can read the calendars directly and no separate range is stored. The caller reads both
 * days after the dialog was accepted.
 */
#include "app/screens/history/HistoryDateRangeDialog.h"

#include "app/screens/history/HistoryFormat.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

HistoryDateRangeDialog::HistoryDateRangeDialog(std::optional<QDate> start, std::optional<QDate> end,
                                               QDate today, QWidget* parent)
    : QDialog(parent)
    , m_start(new QCalendarWidget(this))
    , m_end(new QCalendarWidget(this)) {
    setObjectName(QStringLiteral("history-range-dialog"));
    setWindowTitle(HistoryFormat::pick(this, "Custom", "自定义"));
    m_start->setObjectName(QStringLiteral("history-range-start"));
    m_end->setObjectName(QStringLiteral("history-range-end"));
    for (QCalendarWidget* calendar : {m_start, m_end}) {
        // Set before the selections, so that the days chosen below are held to this range.
        calendar->setDateRange(QDate(2020, 1, 1), today);
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    }
    // A missing bound falls back to today. The handlers are connected afterwards, so these first
    // selections do not trigger them.
    m_start->setSelectedDate(start.value_or(today));
    m_end->setSelectedDate(end.value_or(today));
    // With 10 to 12 May selected, picking 15 May as the start moves the end to 15 May too. That
    // fires the other handler, which finds the two days equal and changes nothing, so the handlers
    // cannot chase each other.
    connect(m_start, &QCalendarWidget::selectionChanged, this, [this] {
        if (m_end->selectedDate() < m_start->selectedDate()) {
            m_end->setSelectedDate(m_start->selectedDate());
        }
    });
    connect(m_end, &QCalendarWidget::selectionChanged, this, [this] {
        if (m_start->selectedDate() > m_end->selectedDate()) {
            m_start->setSelectedDate(m_end->selectedDate());
        }
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("history-range-ok"));
    buttons->button(QDialogButtonBox::Ok)->setText(HistoryFormat::pick(this, "Confirm", "确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(HistoryFormat::pick(this, "Cancel", "取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(HistoryFormat::pick(this, "From", "开始"), this), 0, 0);
    layout->addWidget(new QLabel(HistoryFormat::pick(this, "To", "结束"), this), 0, 1);
    layout->addWidget(m_start, 1, 0);
    layout->addWidget(m_end, 1, 1);
    layout->addWidget(buttons, 2, 0, 1, 2);
}

QDate HistoryDateRangeDialog::startDate() const {
    return m_start->selectedDate();
}

QDate HistoryDateRangeDialog::endDate() const {
    return m_end->selectedDate();
}
