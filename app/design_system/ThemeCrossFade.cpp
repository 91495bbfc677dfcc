/*
 * Runs a theme change between two rounds of window pictures and lays an overlay on each window
 * that fades from the first to the second. One animation drives all overlays, and they are deleted
 * when it ends, when a new change starts or when `finish` is called.
 */
#include "app/design_system/ThemeCrossFade.h"

#include "app/design_system/ThemeFadeOverlay.h"

#include <QApplication>
#include <QVariantAnimation>
#include <QWidget>

namespace {

bool fadesWithTheme(const QWidget* window) {
    const Qt::WindowType type = window->windowType();
    return window->isVisible() && !window->isMinimized() &&
           (type == Qt::Window || type == Qt::Dialog);
}

} // namespace

ThemeCrossFade::ThemeCrossFade(std::chrono::milliseconds duration, QObject* parent)
    : QObject(parent)
    , m_animation(new QVariantAnimation(this)) {
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(static_cast<int>(duration.count()));
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        for (const auto& overlay : std::as_const(m_overlays)) {
            // An overlay is a child of its window and dies with it, which leaves a null pointer in
            // the list.
            if (overlay) {
                overlay->setProgress(value.toDouble());
            }
        }
    });
    connect(m_animation, &QVariantAnimation::finished, this, &ThemeCrossFade::clearOverlays);
}

ThemeCrossFade::~ThemeCrossFade() {
    finish();
}

void ThemeCrossFade::run(const std::function<void()>& change) {
    QList<Shot> before;
    if (m_animation->duration() > 0) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (fadesWithTheme(window)) {
                before.append({window, window->grab()});
            }
        }
    }
    // The pictures above had to be taken while the old overlays were still up. Now these must go,
    // or they would show in the new pictures. Stopping midway does not emit `finished`, hence the
    // explicit clearing.
    m_animation->stop();
    clearOverlays();
    change();
    if (before.isEmpty()) {
        return;
    }
    for (const Shot& shot : std::as_const(before)) {
        // `change` may have closed or hidden a window.
        if (shot.window && fadesWithTheme(shot.window)) {
            m_overlays.append(
                new ThemeFadeOverlay(*shot.window, shot.picture, shot.window->grab()));
        }
    }
    m_animation->start();
}

void ThemeCrossFade::finish() {
    m_animation->stop();
    clearOverlays();
}

void ThemeCrossFade::clearOverlays() {
    for (const auto& overlay : std::as_const(m_overlays)) {
        delete overlay.data();
    }
    m_overlays.clear();
}
