#pragma once

#include "host/platform/ApplicationControl.h"

// Leaves QApplication::exec() with status 0.
class QtApplicationControl final : public ApplicationControl {
public:
    void exitNow() override;
};
