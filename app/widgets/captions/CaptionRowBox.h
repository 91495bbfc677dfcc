#pragma once

#include "app/design_system/OrvantaTokens.h"
#include "app/widgets/captions/CaptionTextStyle.h"

// The box of a caption row: its paddings, the gaps between its parts and the style of the
// placeholder that stands for a missing translation.
struct CaptionRowBox {
    static constexpr int kPaddingH = 16;
    static constexpr int kPaddingV = 10;
    static constexpr int kChipGapBelow = 6;
    static constexpr int kTextGap = 8;

    static CaptionTextStyle placeholderStyle(const OrvantaTokens& tokens) {
        return {14, QFont::Normal, 4.0 / 3.0, tokens.textTertiary};
    }
};
