#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a round knob, in the link colour when on.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
