/*
 * Gives a window an alpha channel so the desktop can show through, and records which effect is on.
 * A request passes the window check, the platform check and the surface check before the window or
 * the recorded effect changes.
 */
#include "toolkit/plugins/window_manager/QtWindowEffects.h"

#include "toolkit/core/Errors.h"

#include <QGuiApplication>

namespace toolkit {

QtWindowEffects::QtWindowEffects(QWidget* window)
    : m_window(window) {}

// The prefix match also accepts variants such as "wayland-egl".
bool QtWindowEffects::platformSupportsEffects(const QString& platformName) {
    return platformName == QStringLiteral("xcb") ||
           platformName.startsWith(QStringLiteral("wayland"));
}

QCoro::Task<void> QtWindowEffects::initialize() {
    // The window starts without an effect; there is nothing to load.
    if (!m_window) {
        throw StateError(QStringLiteral("The main window is gone"));
    }
    co_return;
}

void QtWindowEffects::setEffect(WindowEffect effect) {
    if (!m_window) {
        throw StateError(QStringLiteral("The main window is gone"));
    }
    // Needs no alpha channel, so it is accepted on any platform; only the recorded effect changes.
    if (effect == WindowEffect::disabled) {
        m_effect = effect;
        return;
    }
    const QString platform = QGuiApplication::platformName();
    if (!platformSupportsEffects(platform)) {
        throw StateError(
            QStringLiteral("Window effects are unavailable on the %1 platform").arg(platform));
    }
    // The alpha channel is chosen when the native window is created.
    if (m_window->testAttribute(Qt::WA_WState_Created) &&
        !m_window->testAttribute(Qt::WA_TranslucentBackground)) {
        throw StateError(QStringLiteral("The window surface exists already without alpha"));
    }
    // Recorded last, so a refused request leaves the earlier effect in place.
    m_window->setAttribute(Qt::WA_TranslucentBackground, true);
    m_effect = effect;
}

} // namespace toolkit
