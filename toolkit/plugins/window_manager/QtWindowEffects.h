#pragma once

#include "toolkit/plugins/window_manager/WindowEffects.h"

#include <QPointer>
#include <QWidget>

namespace toolkit {

// Translucent window surfaces where the window system can composite them (X11 and Wayland).
// There is no blur material on these desktops: the effects give the window an alpha
// channel, and the content decides how much of the desktop shows through.
class QtWindowEffects final : public WindowEffects {
public:
    explicit QtWindowEffects(QWidget* window);

    QCoro::Task<void> initialize() override;
    void setEffect(WindowEffect effect) override;
    WindowEffect effect() const override { return m_effect; }

    static bool platformSupportsEffects(const QString& platformName);

private:
    QPointer<QWidget> m_window;
    WindowEffect m_effect = WindowEffect::disabled;
};

} // namespace toolkit
