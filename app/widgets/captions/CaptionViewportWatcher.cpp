/*
 * Funnels scroll bar movement, range changes and viewport resizes into one signal, with the
 * resizes caught by an event filter on the viewport.
 */
#include "app/widgets/captions/CaptionViewportWatcher.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

CaptionViewportWatcher::CaptionViewportWatcher(QAbstractScrollArea* area)
    : QObject(area)
    , m_viewport(area->viewport())
    , m_texts(area->viewport()) {
    for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, &CaptionViewportWatcher::viewportMoved);
        connect(bar, &QScrollBar::rangeChanged, this, &CaptionViewportWatcher::viewportMoved);
    }
    m_viewport->installEventFilter(this);
}

bool CaptionViewportWatcher::isNear(const QWidget* widget) const {
    // mapTo below needs a real ancestor, and the guarded pointer is null once the viewport is
    // gone.
    if (!m_viewport || !m_viewport->isAncestorOf(widget)) {
        return false;
    }
    const int reach = m_viewport->height();
    // With a viewport 400 high this covers y from -400 to 800, so a widget starting at 700 is near
    // and one at 900 is not.
    const QRect around = m_viewport->rect().adjusted(0, -reach, 0, reach);
    const QRect placed(widget->mapTo(m_viewport.data(), QPoint(0, 0)), widget->size());
    return around.intersects(placed);
}

bool CaptionViewportWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_viewport && event->type() == QEvent::Resize) {
        Q_EMIT viewportMoved();
    }
    return QObject::eventFilter(watched, event);
}
