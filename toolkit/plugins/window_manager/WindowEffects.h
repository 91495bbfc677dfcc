#pragma once

#include <QCoroTask>

namespace toolkit {

enum class WindowEffect { disabled, transparent, acrylic };

// Effects of the window surface. They depend on the desktop: setEffect throws StateError
// where the effect cannot be had, and the window works the same without it.
class WindowEffects {
public:
    virtual ~WindowEffects() = default;
    virtual QCoro::Task<void> initialize() = 0;
    virtual void setEffect(WindowEffect effect) = 0;
    virtual WindowEffect effect() const = 0;
};

} // namespace toolkit
