#pragma once

#include <QWidget>

// Shows its one child unchanged. It is where the launch of this run gets recorded once the
// window is shown and the sign-in status is known.
class DirectLaunchObserver : public QWidget {
    Q_OBJECT
public:
    explicit DirectLaunchObserver(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

private:
    QWidget* m_child;
};
