/*
 * Names glyphs as compile-time constants, each pairing a code point with the style that selects
 * its font and weight. IconFont draws them, so using a constant loads nothing by itself.
 */
#pragma once

#include "app/design_system/IconFont.h"

// The glyphs of the history screens and the summary views.
struct HistoryIcons {
    static constexpr IconGlyph history{0xF1DA, IconStyle::solid};
    static constexpr IconGlyph dateRange{0xF073, IconStyle::regular};
    static constexpr IconGlyph document{0xF15C, IconStyle::regular};
    // The two stars share code point 0xF005, and only the style tells filled from outlined, so a
    // change of style here would make both look the same.
    static constexpr IconGlyph starFilled{0xF005, IconStyle::solid};
    static constexpr IconGlyph starOutlined{0xF005, IconStyle::regular};
    static constexpr IconGlyph search{0xF002, IconStyle::solid};
    static constexpr IconGlyph clear{0xF00D, IconStyle::solid};
    static constexpr IconGlyph back{0xF060, IconStyle::solid};
    static constexpr IconGlyph copy{0xF0C5, IconStyle::regular};
    static constexpr IconGlyph bin{0xF2ED, IconStyle::regular};
    static constexpr IconGlyph list{0xF03A, IconStyle::solid};
    static constexpr IconGlyph tags{0xF02C, IconStyle::solid};
    static constexpr IconGlyph check{0xF00C, IconStyle::solid};
    static constexpr IconGlyph chevron{0xF054, IconStyle::solid};
    static constexpr IconGlyph menu{0xF142, IconStyle::solid};
    static constexpr IconGlyph share{0xF1E0, IconStyle::solid};
    static constexpr IconGlyph edit{0xF044, IconStyle::regular};
};
