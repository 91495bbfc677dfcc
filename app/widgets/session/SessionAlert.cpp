/*
 * Paints a tinted rounded box and lays out an icon beside a widget supplied by the caller. One
 * colour, chosen by the info flag, feeds icon, fill and border; the box looks it up on each paint,
 * while the icon is a stored pixmap that refreshIcon must rebuild.
 */
#include "app/widgets/session/SessionAlert.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/WorkspaceIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

QColor alertColour(const QObject* object, bool info) {
    const OrvantaTokens tokens = OrvantaTokens::of(object);
    return info ? tokens.warning : tokens.danger;
}

} // namespace

SessionAlert::SessionAlert(QWidget* content, bool info, QWidget* parent)
    : QWidget(parent)
    , m_info(info)
    , m_icon(new QLabel(this))
    , m_content(content) {
    setObjectName(QStringLiteral("session-alert"));
    // One pixel taller than the 16 px icon, which is aligned to the bottom and so sits 1 px lower.
    m_icon->setFixedSize(16, 17);
    m_icon->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(content, 1);
    refreshIcon();
}

void SessionAlert::setInfo(bool info) {
    if (info != m_info) {
        m_info = info;
        refreshIcon();
        update();
    }
}

void SessionAlert::refreshIcon() {
    m_icon->setPixmap(IconFont::pixmap(m_info ? WorkspaceIcons::info : WorkspaceIcons::error, 16,
                                       alertColour(this, m_info), devicePixelRatioF()));
}

void SessionAlert::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon's colour is baked into its pixmap, so a repaint alone would keep the old palette's
    // colour.
    if (event->type() == QEvent::PaletteChange) {
        refreshIcon();
    }
}

void SessionAlert::paintEvent(QPaintEvent*) {
    const QColor colour = alertColour(this, m_info);
    QColor fill = colour;
    fill.setAlphaF(0.10);
    QColor border = colour;
    border.setAlphaF(0.35);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 0.8));
    // The inset below is half the pen width, which keeps the 0.8 px border inside the widget.
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 8, 8);
}
