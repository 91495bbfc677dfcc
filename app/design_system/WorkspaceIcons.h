/*
 * Names the workspace's icons as compile-time pairs of a code point and a style, so views refer to
 * a glyph by its role and not by its number. The numbers lie in Unicode's private use area (U+E000
 * to U+F8FF), so they have a meaning only together with a matching icon font.
 */
#pragma once

#include "app/design_system/IconFont.h"

// The glyphs of the workspace: its sidebar, title bars, caption reader and floating bar.
struct WorkspaceIcons {
    // Shares its code point with captionsFilled. The style alone tells the two apart, so changing
    // one number means changing both to keep the pair alike.
    static constexpr IconGlyph captionsOutlined{0xF20A, IconStyle::regular};
    static constexpr IconGlyph captionsFilled{0xF20A, IconStyle::solid};
    static constexpr IconGlyph history{0xF1DA, IconStyle::solid};
    static constexpr IconGlyph book{0xF518, IconStyle::solid};
    static constexpr IconGlyph gear{0xF013, IconStyle::solid};
    // The same kind of pair as the captions icons: 0xF2BD in the regular style here and in the
    // solid style below.
    static constexpr IconGlyph personOutlined{0xF2BD, IconStyle::regular};
    static constexpr IconGlyph personFilled{0xF2BD, IconStyle::solid};
    static constexpr IconGlyph signOut{0xF2F5, IconStyle::solid};
    static constexpr IconGlyph translate{0xF1AB, IconStyle::solid};
    static constexpr IconGlyph textSize{0xF034, IconStyle::solid};
    static constexpr IconGlyph hourglass{0xF254, IconStyle::regular};
    static constexpr IconGlyph checkCircle{0xF058, IconStyle::regular};
    static constexpr IconGlyph check{0xF00C, IconStyle::solid};
    static constexpr IconGlyph info{0xF05A, IconStyle::solid};
    static constexpr IconGlyph error{0xF06A, IconStyle::solid};
    // A different glyph from refresh (0xF021), so the two are not interchangeable.
    static constexpr IconGlyph sync{0xF2F1, IconStyle::solid};
    static constexpr IconGlyph equaliser{0xE473, IconStyle::solid};
    static constexpr IconGlyph arrowDown{0xF063, IconStyle::solid};
    static constexpr IconGlyph clock{0xF017, IconStyle::regular};
    static constexpr IconGlyph dragHandle{0xF58E, IconStyle::solid};
    static constexpr IconGlyph moreHorizontal{0xF141, IconStyle::solid};
    static constexpr IconGlyph stop{0xF04D, IconStyle::solid};
    static constexpr IconGlyph play{0xF04B, IconStyle::solid};
    static constexpr IconGlyph openWindow{0xF35D, IconStyle::solid};
    static constexpr IconGlyph pictureInPicture{0xF24D, IconStyle::regular};
    static constexpr IconGlyph lock{0xF023, IconStyle::solid};
    static constexpr IconGlyph speaker{0xF028, IconStyle::solid};
    static constexpr IconGlyph microphone{0xF130, IconStyle::solid};
    static constexpr IconGlyph upDown{0xF0DC, IconStyle::solid};
    static constexpr IconGlyph refresh{0xF021, IconStyle::solid};
};
