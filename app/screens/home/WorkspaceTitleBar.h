#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

// The title bar of a workspace section: its bold title filling the row, then its actions, on
// the background colour with a divider along the bottom.
class WorkspaceTitleBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumHeight = 80;

    explicit WorkspaceTitleBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // Appends an action at the end of the row; the bar takes it over.
    void addAction(QWidget* action);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QHBoxLayout* m_row;
};
