#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class WorkspaceNavItem;

// The workspace's navigation column: the brand header and one item per section, Settings and
// Account pushed to the bottom. Its width follows the window width; below 900 pixels it is
// compact and shows icons alone.
class WorkspaceSidebar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCompactWidth = 64;
    static constexpr int kMediumWidth = 144;
    static constexpr int kWideWidth = 160;

    explicit WorkspaceSidebar(QWidget* parent = nullptr);

    // The sidebar width for a window `windowWidth` pixels wide.
    static int widthFor(int windowWidth);
    void setWindowWidth(int windowWidth);
    bool isCompact() const { return m_compact; }
    void setSelected(const QString& id);
    WorkspaceNavItem* item(const QString& id) const;

Q_SIGNALS:
    void itemTapped(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshHeader();

    bool m_compact = false;
    QLabel* m_mark;
    QLabel* m_name;
    std::vector<WorkspaceNavItem*> m_items;
};
