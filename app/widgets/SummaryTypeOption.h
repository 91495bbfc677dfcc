#pragma once

#include "app/models/SummaryType.h"

#include "app/design_system/RoundedBox.h"

class QLabel;
class ProgressSpinner;

// One kind in the summary type selector: its icon, name and description, and at the end a
// ring while it is being generated, a check once it has a summary, else a chevron.
class SummaryTypeOption : public RoundedBox {
    Q_OBJECT

public:
    explicit SummaryTypeOption(SummaryType type, QWidget* parent = nullptr);

    SummaryType type() const { return m_type; }
    void setStatus(bool hasSummary, bool generating, bool possible);
    bool isTappable() const { return m_possible && !m_generating; }
    void retranslate();

Q_SIGNALS:
    void chosen(SummaryType type);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void restyle();

    SummaryType m_type;
    bool m_hasSummary = false;
    bool m_generating = false;
    bool m_possible = false;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_description;
    ProgressSpinner* m_ring;
    QLabel* m_mark;
};
