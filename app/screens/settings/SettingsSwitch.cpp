/*
 * Paints a checkable button as a track and knob scaled from the widget's height, while
 * QAbstractButton keeps the checked state and handles clicks and keys.
 */
#include "app/screens/settings/SettingsSwitch.h"

#include "app/design_system/OrvantaTokens.h"

#include <QPainter>
#include <QPainterPath>

SettingsSwitch::SettingsSwitch(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SettingsSwitch::sizeHint() const {
    return {40, 22};
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    painter.setPen(isChecked() ? Qt::NoPen : QPen(tokens.border, 1));
    painter.setBrush(isChecked() ? tokens.link : tokens.surfaceMuted);
    painter.drawRoundedRect(track, radius, radius);
    // The knob keeps a gap of 2 inside the track. At the hinted 40 by 22 the track spans 1 to 39
    // and is 20 high, so the knob is 16 wide and starts at x 3 when off and at x 21 when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? tokens.onAccent : tokens.textTertiary);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(tokens.link, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}
