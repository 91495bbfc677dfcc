#pragma once

#include <QWidget>

// Wraps the whole signed-in tree so that the user's key presses and clicks can be reported
// as activity of the session. Shows its one child unchanged.
class SessionActivityObserver : public QWidget {
    Q_OBJECT
public:
    explicit SessionActivityObserver(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

private:
    QWidget* m_child;
};
