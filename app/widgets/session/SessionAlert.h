#pragma once

#include <QWidget>

class QLabel;

// A framed box around a failure (danger colour) or a notice (warning colour, `info`), with its
// icon at the top left and the content beside it.
class SessionAlert : public QWidget {
    Q_OBJECT

public:
    SessionAlert(QWidget* content, bool info, QWidget* parent = nullptr);

    void setInfo(bool info);
    bool isInfo() const { return m_info; }
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    bool m_info;
    QLabel* m_icon;
    QWidget* m_content;
};
