#include "host/HostAppearance.h"

#include <QPalette>
#include <QWidget>

namespace host {

void HostAppearance::applyDarkBackground(QWidget& window) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, darkBackground());
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

} // namespace host
