#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

// The icon font's styles: solid and regular glyphs share one family at different weights.
enum class IconStyle { solid, regular, brands };

// One glyph of the icon font.
struct IconGlyph {
    char32_t codePoint = 0;
    IconStyle style = IconStyle::solid;

    QString text() const;
};

// The glyphs the shared view elements use.
struct AppIcons {
    static constexpr IconGlyph robot{0xF544, IconStyle::solid};
    static constexpr IconGlyph wifi{0xF1EB, IconStyle::solid};
    static constexpr IconGlyph userLock{0xF502, IconStyle::solid};
    static constexpr IconGlyph signIn{0xF2F6, IconStyle::solid};
    static constexpr IconGlyph triangleExclamation{0xF071, IconStyle::solid};
    static constexpr IconGlyph server{0xF233, IconStyle::solid};
    static constexpr IconGlyph clock{0xF017, IconStyle::regular};
    static constexpr IconGlyph circleExclamation{0xF06A, IconStyle::solid};
    static constexpr IconGlyph rotateRight{0xF01E, IconStyle::solid};
    static constexpr IconGlyph xmark{0xF00D, IconStyle::solid};
};

// Loads the bundled Font Awesome Free fonts (SIL OFL) from the application resources and
// draws their glyphs.
class IconFont {
public:
    // Registers the fonts once per process; answers whether all of them loaded.
    static bool ensureLoaded();

    static QFont font(IconStyle style, int pixelSize);
    static QPixmap pixmap(IconGlyph glyph, int pixelSize, const QColor& colour,
                          qreal devicePixelRatio = 1.0);
    static QIcon icon(IconGlyph glyph, int pixelSize, const QColor& colour);
};
