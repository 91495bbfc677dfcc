#pragma once

#include "toolkit/plugins/window_manager/DisplayInformation.h"

class QScreen;

namespace toolkit {

// The displays that Qt knows, in its order.
class QtDisplayInformation final : public DisplayInformation {
public:
    std::vector<Display> allDisplays() const override;
    Display primaryDisplay() const override;

    static Display fromScreen(const QScreen& screen);
};

} // namespace toolkit
