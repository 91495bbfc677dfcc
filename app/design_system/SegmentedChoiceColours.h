#pragma once

#include "app/design_system/Brightness.h"

#include <QColor>

// The segmented choice's own colours, one for each theme: the track, the selected segment's
// fill and the opacity of the black shadow under it. Its texts and icons take the tokens.
struct SegmentedChoiceColours {
    static QColor track(Brightness brightness) {
        return QColor::fromRgba(brightness == Brightness::dark ? 0xFF1A1D22 : 0xFFE9EBEF);
    }
    static QColor selectedFill(Brightness brightness) {
        return QColor::fromRgba(brightness == Brightness::dark ? 0xFF2C3038 : 0xFFFFFFFF);
    }
    static double shadowOpacity(Brightness brightness) {
        return brightness == Brightness::dark ? 0.35 : 0.10;
    }
};
