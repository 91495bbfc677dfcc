#include "host/HostAppearance.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace host {

namespace {

// Fills its window with the dark background before the window paints. A palette would pass
// the colour down to every widget of the library inside the window.
class DarkBackgroundPainter : public QObject {
public:
    explicit DarkBackgroundPainter(QWidget& window)
        : QObject(&window) {
        setObjectName(QStringLiteral("host-dark-background"));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* window = static_cast<QWidget*>(watched);
            QPainter painter(window);
            painter.fillRect(window->rect(), HostAppearance::darkBackground());
        }
        return false;
    }
};

} // namespace

void HostAppearance::applyDarkBackground(QWidget& window) {
    if (window.findChild<QObject*>(QStringLiteral("host-dark-background"),
                                   Qt::FindDirectChildrenOnly)) {
        return;
    }
    window.installEventFilter(new DarkBackgroundPainter(window));
    window.update();
}

} // namespace host
