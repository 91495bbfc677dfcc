#pragma once

#include <QWidget>

class QAbstractButton;
class QLabel;

// The heading of a session panel section, with an optional action at its right end.
class SessionSectionLabel : public QWidget {
    Q_OBJECT

public:
    explicit SessionSectionLabel(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const;
    // Takes the button over.
    void setTrailing(QAbstractButton* button);

private:
    QLabel* m_label;
};
