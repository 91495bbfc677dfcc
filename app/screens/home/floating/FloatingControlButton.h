#pragma once

#include "app/design_system/IconFont.h"

#include <QAbstractButton>

// A control of the floating caption bar: at least 44 by 44 pixels, drawing an icon and a short
// label in a rounded box tinted with its colour (more strongly when `tinted`, not at all while
// disabled).
class FloatingControlButton : public QAbstractButton {
    Q_OBJECT

public:
    FloatingControlButton(const QString& identity, QWidget* parent = nullptr);

    void setContent(const QString& label, IconGlyph icon, const QColor& colour, bool tinted);
    static QFont labelFont();
    // The width the label needs.
    static double labelWidth(const QString& label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconGlyph m_icon;
    QColor m_colour;
    bool m_tinted = false;
};
