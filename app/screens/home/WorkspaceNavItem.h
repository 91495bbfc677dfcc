#pragma once

#include "app/screens/home/WorkspaceSection.h"

#include <QAbstractButton>

class QLabel;

// One sidebar item: a flat button with the section's icon and, unless compact, its label. The
// selected item is filled with the selection colour and shows its filled icon in the link
// colour; a press only reports itself, the sidebar decides what is selected.
class WorkspaceNavItem : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kMinimumHeight = 36;

    WorkspaceNavItem(const WorkspaceSection& section, QWidget* parent = nullptr);

    const QString& sectionId() const { return m_section.id; }
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void nextCheckState() override {}

private:
    void refresh();

    WorkspaceSection m_section;
    bool m_compact = false;
    QLabel* m_icon;
    QLabel* m_label;
};
