/*
 * Paints two pictures of a window over it, mixed by the current progress.
 */
#include "app/design_system/ThemeFadeOverlay.h"

#include <QPainter>

#include <utility>

ThemeFadeOverlay::ThemeFadeOverlay(QWidget& window, QPixmap from, QPixmap to)
    : QWidget(&window)
    , m_from(std::move(from))
    , m_to(std::move(to)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window.rect());
    raise();
    // A child added to a window already on screen stays hidden until shown.
    show();
}

void ThemeFadeOverlay::setProgress(double progress) {
    m_progress = progress;
    update();
}

void ThemeFadeOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Drawn at full opacity first, so the old picture blends into it: at 0.25 the old look counts
    // for 75 %.
    painter.drawPixmap(0, 0, m_to);
    painter.setOpacity(1.0 - m_progress);
    painter.drawPixmap(0, 0, m_from);
}
