/*
 * Checks the look of the application from its colours up to drawn pixels. Token sets are blended,
 * found through a widget's ancestors or chosen from its palette, and themes are built from them.
 * The check box test then paints a themed window and measures the result, and the icon tests draw
 * glyphs from the bundled fonts. Widgets, painting and fonts need a running QApplication.
 */
#include "app/design_system/AppSpacing.h"
#include "app/design_system/DynamicProperty.h"
#include "app/design_system/IconFont.h"
#include "app/design_system/OrvantaStyle.h"
#include "app/design_system/OrvantaTheme.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/ThemeBrightness.h"

#include "tests/support/Contrast.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QResource>
#include <QStyleOptionButton>
#include <QWidget>

namespace {

// Changes the window colour alone, so widgets using these palettes differ in nothing else that
// could decide their brightness.
QPalette paletteWithWindow(const QColor& window) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

TEST(OrvantaTokensTest, LerpEndsAndMissingOther) {
    const OrvantaTokens& dark = OrvantaTokens::dark();
    const OrvantaTokens& light = OrvantaTokens::light();
    // The ends must equal the two sets exactly, with no rounding drift. Without another set there
    // is nothing to blend with, and the set itself comes back whatever the fraction.
    EXPECT_EQ(dark.lerp(&light, 0.0), dark);
    EXPECT_EQ(dark.lerp(&light, 1.0), light);
    EXPECT_EQ(dark.lerp(nullptr, 0.5), dark);

    // Every channel moves, alpha included.
    const QColor mid =
        OrvantaTokens::lerpColor(QColor(0, 100, 200, 0), QColor(100, 200, 0, 255), 0.5);
    // Each channel is the midpoint of its pair: 0 and 100 give 50, 100 and 200 give 150, 200 and 0
    // give 100. Alpha lands on 127.5 and rounds up to 128.
    EXPECT_EQ(mid, QColor(50, 150, 100, 128));
}

// Neither widget has a token set attached, nor a parent to take one from, so only the palette can
// decide.
TEST(OrvantaTokensTest, OfFallsBackByTheBrightnessOfThePalette) {
    QWidget darkWidget;
    darkWidget.setPalette(paletteWithWindow(QColor(0x17, 0x19, 0x1E)));
    QWidget lightWidget;
    lightWidget.setPalette(paletteWithWindow(QColor(0xF0, 0xF0, 0xF0)));
    EXPECT_EQ(OrvantaTokens::of(&darkWidget), OrvantaTokens::dark());
    EXPECT_EQ(OrvantaTokens::of(&lightWidget), OrvantaTokens::light());
}

TEST(OrvantaTokensTest, OfPrefersTheAttachedSetOfTheNearestAncestor) {
    QWidget window;
    window.setPalette(paletteWithWindow(Qt::white));
    auto* child = new QWidget(&window);
    // A blend equals neither standard set. The white window alone would lead to the light set, so
    // getting the blend back proves that the attached set comes before the palette.
    const OrvantaTokens halfway = OrvantaTokens::light().lerp(&OrvantaTokens::dark(), 0.5);
    OrvantaTokens::attach(&window, halfway);
    EXPECT_EQ(OrvantaTokens::of(child), halfway);
}

// Only what setProperty stored is read; a property the class declares under the same name
// is not (the theme's and the text scale's names are never declared ones).
TEST(DynamicPropertyTest, ReadsOnlyWhatWasSetOnTheObject) {
    QWidget bare;
    QWidget other;
    other.setProperty("orvantaOther", 3);
    QWidget holder;
    holder.setProperty("orvantaProbe", 7);
    // Nothing is set on this widget, but QWidget declares windowTitle, so a plain property() call
    // would return a valid string where an invalid QVariant is expected.
    QWidget declared;
    struct Case {
        const QObject* object;
        const char* name;
        QVariant expected;
    };
    // An empty expected value is an invalid QVariant, which stands for "not set" and is also the
    // answer for a null object.
    const Case cases[] = {
        {nullptr, "orvantaProbe", {}}, {&bare, "orvantaProbe", {}},    {&other, "orvantaProbe", {}},
        {&holder, "orvantaProbe", 7},  {&declared, "windowTitle", {}}, {&other, "orvantaOther", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DynamicProperty::of(c.object, c.name), c.expected);
    }
}

TEST(OrvantaThemeTest, FilledButtonBackgroundByState) {
    const OrvantaTokens& tokens = OrvantaTokens::light();
    // Both states darken the accent, pressing (18% towards black) more than hovering (10%), so the
    // two can be told apart.
    const QColor pressed = OrvantaTokens::lerpColor(tokens.accent, Qt::black, 0.18);
    const QColor hovered = OrvantaTokens::lerpColor(tokens.accent, Qt::black, 0.1);
    EXPECT_EQ(OrvantaTheme::filledButtonBackground(tokens, {false, false, false}), tokens.accent);
    EXPECT_EQ(OrvantaTheme::filledButtonBackground(tokens, {true, false, false}), hovered);
    EXPECT_EQ(OrvantaTheme::filledButtonBackground(tokens, {false, true, false}), pressed);
    // A pressed button is normally hovered as well, so pressed has to win. Disabled outranks both
    // and gives no colour at all.
    EXPECT_EQ(OrvantaTheme::filledButtonBackground(tokens, {true, true, false}), pressed);
    EXPECT_EQ(OrvantaTheme::filledButtonBackground(tokens, {true, true, true}), std::nullopt);
    EXPECT_NE(pressed, hovered);
}

TEST(OrvantaThemeTest, ThemeIsBuiltFromTheSetOfItsBrightness) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const OrvantaTheme theme = orvantaTheme(brightness);
        const OrvantaTokens& tokens = OrvantaTokens::forBrightness(brightness);
        EXPECT_EQ(theme.tokens, tokens);
        EXPECT_EQ(theme.colorScheme.primary, tokens.accent);
        EXPECT_EQ(theme.colorScheme.error, tokens.danger);
        EXPECT_EQ(theme.palette.color(QPalette::Window), tokens.background);
        EXPECT_EQ(theme.palette.color(QPalette::Text), tokens.textPrimary);
        // Reading the brightness back from the finished palette must give the one it was built
        // for, since widgets without attached tokens fall back on that reading.
        EXPECT_EQ(ThemeBrightness::ofPalette(theme.palette), brightness);
    }
    // The light theme has its own opaque grey for this border, while the dark theme reuses its
    // ordinary one.
    EXPECT_EQ(OrvantaTheme::disabledFieldBorder(OrvantaTokens::light(), Brightness::light),
              QColor::fromRgba(0xFF88888D));
    EXPECT_EQ(OrvantaTheme::disabledFieldBorder(OrvantaTokens::dark(), Brightness::dark),
              OrvantaTokens::dark().border);
}

// A check box's square must stand out from the window it sits on in both themes, checked or
// not (3:1, the least a control's outline needs).
TEST(OrvantaStyleTest, ACheckBoxSquareStandsOutInBothThemes) {
    // Declared outside the loops because setStyle does not take ownership: the style must outlive
    // each box that uses it.
    OrvantaStyle style;
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const OrvantaTheme theme = orvantaTheme(brightness);
        for (const bool checked : {false, true}) {
            QWidget window;
            window.setPalette(theme.palette);
            // Attached to the window only; the box finds the set through its parent.
            OrvantaTokens::attach(&window, theme.tokens);
            auto* box = new QCheckBox(QStringLiteral("I agree"), &window);
            box->setStyle(&style);
            box->setChecked(checked);
            box->adjustSize();
            // The box sits at the window's origin and fills it, so a point in the box is the same
            // point in the grabbed picture. This holds for a device pixel ratio of 1.
            window.resize(box->size());
            // Used only to find the square, so the checked state is not filled in.
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect square = style.subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QImage picture = window.grab().toImage();
            const QColor background = theme.palette.color(QPalette::Window);
            // A point a third of the way across and three pixels down lies inside the outline. It
            // shows the fill: the accent when checked, the bare window when not.
            EXPECT_EQ(picture.pixelColor(square.topLeft() + QPoint(square.width() / 3, 3)),
                      checked ? theme.tokens.accent : background);
            EXPECT_GE(testsupport::inkContrast(picture, square, background), 3.0)
                << (brightness == Brightness::dark ? "dark" : "light")
                << (checked ? ", checked" : ", unchecked");
        }
    }
}

TEST(IconFontTest, BundledFontsCarryTheGlyphsInUse) {
    // The fonts have to be loaded before a font can be asked for; without them the checks below
    // would say nothing about the glyphs.
    ASSERT_TRUE(IconFont::ensureLoaded());
    for (const IconGlyph glyph : {AppIcons::robot, AppIcons::userLock, AppIcons::signIn,
                                  AppIcons::wifi, AppIcons::server, AppIcons::clock}) {
        const QFontMetrics metrics(IconFont::font(glyph.style, 16));
        EXPECT_TRUE(metrics.inFontUcs4(glyph.codePoint))
            << std::hex << static_cast<unsigned>(glyph.codePoint);
    }
}

// The fonts are used in place from the binary: stored compressed they would be unpacked into a
// heap copy held for the whole run. Each style must still draw its glyphs from there.
TEST(IconFontTest, FontsStoredUncompressedDrawTheirGlyphs) {
    ASSERT_TRUE(IconFont::ensureLoaded());
    for (const QString& name :
         {QStringLiteral("fa-solid-900.ttf"), QStringLiteral("fa-regular-400.ttf"),
          QStringLiteral("fa-brands-400.ttf")}) {
        const QResource stored(QStringLiteral(":/fonts/") + name);
        // A wrong path would make the compression check meaningless, so the resource must be found
        // first.
        ASSERT_TRUE(stored.isValid()) << name.toStdString();
        EXPECT_EQ(stored.compressionAlgorithm(), QResource::NoCompression) << name.toStdString();
    }
    for (const IconGlyph glyph : {AppIcons::robot, AppIcons::clock}) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        // Starts fully transparent, so a pixel with any alpha afterwards was drawn by the glyph.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            painter.setFont(IconFont::font(glyph.style, 24));
            painter.setPen(Qt::black);
            painter.drawText(image.rect(), Qt::AlignCenter, glyph.text());
        }
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        // More than 20 of the 1024 pixels must be touched, so a few stray ones do not pass for a
        // glyph.
        EXPECT_GT(inked, 20) << std::hex << static_cast<unsigned>(glyph.codePoint);
    }
}

TEST(AppSpacingTest, Insets) {
    // QMargins takes left, top, right, bottom, so the defaults are 8 at the sides and 4 above and
    // below. In the next two checks the first argument sets the right margin and the second the
    // bottom one.
    EXPECT_EQ(AppSpacing::symmetric(), QMargins(8, 4, 8, 4));
    EXPECT_EQ(AppSpacing::only(3), QMargins(0, 0, 3, 0));
    EXPECT_EQ(AppSpacing::only(0, 5), QMargins(0, 0, 0, 5));
    EXPECT_EQ(AppSpacing::all(6), QMargins(6, 6, 6, 6));
}

} // namespace
