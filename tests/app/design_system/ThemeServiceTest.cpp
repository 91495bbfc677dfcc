#include "app/design_system/ThemeService.h"
#include "app/design_system/OrvantaTheme.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/ThemeColours.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// Long enough that the event loop of a loaded test machine sees many steps of it.
constexpr auto kSlowAnimation = 600ms;

QApplication& application() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        throw std::logic_error("the tests run inside a QApplication");
    }
    return *app;
}

QColor shownWindowColour() {
    return QApplication::palette().color(QPalette::Window);
}

// Every channel that differs between `a` and `b` lies strictly between them; the others
// are equal to both.
bool strictlyBetween(const QColor& c, const QColor& a, const QColor& b) {
    const auto inside = [](int x, int p, int q) {
        return p == q ? x == p : std::min(p, q) < x && x < std::max(p, q);
    };
    return inside(c.red(), a.red(), b.red()) && inside(c.green(), a.green(), b.green()) &&
           inside(c.blue(), a.blue(), b.blue()) && inside(c.alpha(), a.alpha(), b.alpha());
}

// Every channel of `c` lies between those of `a` and `b`, ends included.
bool within(const QColor& c, const QColor& a, const QColor& b) {
    const auto inside = [](int x, int p, int q) {
        return std::min(p, q) <= x && x <= std::max(p, q);
    };
    return inside(c.red(), a.red(), b.red()) && inside(c.green(), a.green(), b.green()) &&
           inside(c.blue(), a.blue(), b.blue()) && inside(c.alpha(), a.alpha(), b.alpha());
}

// Whether the shown window colour has gone at least a quarter of the way from `from` to
// `to` (by its red channel), so that rounding near the start no longer hides the blend.
bool aQuarterOnTheWay(const QColor& from, const QColor& to) {
    const int red = shownWindowColour().red();
    return std::abs(red - from.red()) * 4 >= std::abs(to.red() - from.red());
}

// The application shows exactly the colours of `theme`.
void expectShowsTheme(const OrvantaTheme& theme) {
    const QPalette shown = QApplication::palette();
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto group = static_cast<QPalette::ColorGroup>(g);
            const auto role = static_cast<QPalette::ColorRole>(r);
            if (theme.palette.isBrushSet(group, role)) {
                EXPECT_EQ(shown.color(group, role), theme.palette.color(group, role))
                    << "group " << g << " role " << r;
            }
        }
    }
    EXPECT_EQ(OrvantaTokens::of(&application()), theme.tokens);
    EXPECT_EQ(application().styleSheet(), theme.styleSheet);
}

TEST(ThemeServiceTest, AppliesTheForcedBrightnessAndFollowsChanges) {
    ThemeService service(application(), Brightness::dark);
    // The first theme is there at once, without an animation.
    EXPECT_EQ(service.brightness(), Brightness::dark);
    expectShowsTheme(orvantaTheme(Brightness::dark));
    QWidget widget;
    EXPECT_EQ(OrvantaTokens::of(&widget), OrvantaTokens::dark());

    QSignalSpy changed(&service, &ThemeService::changed);
    service.setForcedBrightness(Brightness::light);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().value<Brightness>(), Brightness::light);
    EXPECT_EQ(service.current().brightness, Brightness::light);

    ASSERT_TRUE(testsupport::waitUntil(
        [] { return shownWindowColour() == OrvantaTokens::light().background; }));
    expectShowsTheme(orvantaTheme(Brightness::light));
    EXPECT_EQ(OrvantaTokens::of(&widget), OrvantaTokens::light());

    // The same brightness again changes nothing.
    service.setForcedBrightness(Brightness::light);
    EXPECT_EQ(changed.size(), 1);
}

TEST(ThemeServiceTest, ABrightnessChangeMovesEveryColourAcrossAndEndsOnTheTarget) {
    ThemeService service(application(), Brightness::light, nullptr, kSlowAnimation);
    expectShowsTheme(orvantaTheme(Brightness::light));
    const OrvantaTheme light = orvantaTheme(Brightness::light);
    const OrvantaTheme dark = orvantaTheme(Brightness::dark);

    QSignalSpy changed(&service, &ThemeService::changed);
    service.setForcedBrightness(Brightness::dark);
    // The target is reported at once, while the colours are still the old ones.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().value<Brightness>(), Brightness::dark);
    EXPECT_EQ(service.current().tokens, OrvantaTokens::dark());
    EXPECT_EQ(shownWindowColour(), light.tokens.background);

    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return aQuarterOnTheWay(light.tokens.background, dark.tokens.background); }));
    ASSERT_TRUE(
        strictlyBetween(shownWindowColour(), light.tokens.background, dark.tokens.background))
        << "the animation ended without an intermediate step";
    // Palette and tokens move together.
    const OrvantaTokens tokens = OrvantaTokens::of(&application());
    EXPECT_EQ(tokens.background, shownWindowColour());
    EXPECT_TRUE(
        strictlyBetween(tokens.textPrimary, light.tokens.textPrimary, dark.tokens.textPrimary));
    EXPECT_TRUE(strictlyBetween(QApplication::palette().color(QPalette::Text),
                                light.palette.color(QPalette::Text),
                                dark.palette.color(QPalette::Text)));
    // The style sheet restyles every widget, so it is never a blend: one theme's or the other's.
    const QString sheet = application().styleSheet();
    EXPECT_TRUE(sheet == light.styleSheet || sheet == dark.styleSheet);
    EXPECT_EQ(changed.size(), 1);

    ASSERT_TRUE(
        testsupport::waitUntil([&] { return shownWindowColour() == dark.tokens.background; }));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return application().styleSheet() == dark.styleSheet; }));
    expectShowsTheme(dark);
    EXPECT_EQ(changed.size(), 1);
}

TEST(ThemeServiceTest, AChangeDuringTheAnimationStartsFromTheColoursShown) {
    ThemeService service(application(), Brightness::dark, nullptr, kSlowAnimation);
    const QColor darkWindow = OrvantaTokens::dark().background;
    const QColor lightWindow = OrvantaTokens::light().background;

    service.setForcedBrightness(Brightness::light);
    ASSERT_TRUE(testsupport::waitUntil([&] { return aQuarterOnTheWay(darkWindow, lightWindow); }));
    const QColor halfway = shownWindowColour();
    ASSERT_TRUE(strictlyBetween(halfway, darkWindow, lightWindow));

    QSignalSpy changed(&service, &ThemeService::changed);
    service.setForcedBrightness(Brightness::dark);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().value<Brightness>(), Brightness::dark);
    EXPECT_EQ(service.brightness(), Brightness::dark);
    // No jump to either theme: the way back starts where the colours are.
    EXPECT_EQ(shownWindowColour(), halfway);

    ASSERT_TRUE(testsupport::waitUntil([&] { return shownWindowColour() != halfway; }));
    const QColor back = shownWindowColour();
    EXPECT_TRUE(within(back, darkWindow, halfway)) << back.name().toStdString();

    ASSERT_TRUE(testsupport::waitUntil([&] { return shownWindowColour() == darkWindow; }));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return application().styleSheet() == orvantaTheme(Brightness::dark).styleSheet; }));
    expectShowsTheme(orvantaTheme(Brightness::dark));
}

// Counts the restyles a widget goes through.
class RestyleCounter : public QObject {
public:
    explicit RestyleCounter(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::StyleChange) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST(ThemeServiceTest, ASwitchRestylesEachWidgetOnce) {
    ThemeService service(application(), Brightness::light, nullptr, kSlowAnimation);
    QWidget widget;
    widget.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return widget.isVisible(); }));
    RestyleCounter restyles(widget);

    service.setForcedBrightness(Brightness::dark);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return shownWindowColour() == OrvantaTokens::dark().background; }));
    expectShowsTheme(orvantaTheme(Brightness::dark));
    EXPECT_EQ(restyles.count, 1);
}

TEST(ThemeServiceTest, GoingAwayMidAnimationLeavesTheTargetTheme) {
    {
        ThemeService service(application(), Brightness::dark, nullptr, kSlowAnimation);
        service.setForcedBrightness(Brightness::light);
        ASSERT_TRUE(testsupport::waitUntil(
            [] { return shownWindowColour() != OrvantaTokens::dark().background; }));
    }
    expectShowsTheme(orvantaTheme(Brightness::light));
}

TEST(ThemeColoursTest, BlendEndsAndStyleSheetColours) {
    const ThemeColours light = ThemeColours::of(orvantaTheme(Brightness::light));
    const ThemeColours dark = ThemeColours::of(orvantaTheme(Brightness::dark));
    EXPECT_EQ(light.lerp(dark, 0.0), light);
    EXPECT_EQ(light.lerp(dark, 1.0), dark);

    const ThemeColours half = light.lerp(dark, 0.5);
    EXPECT_EQ(half.tokens, light.tokens.lerp(&dark.tokens, 0.5));
    EXPECT_EQ(half.palette.color(QPalette::Window), half.tokens.background);

    struct Case {
        QString from;
        QString to;
        QString expected;
    };
    const Case cases[] = {
        // Colours blend per channel, the alpha as a fraction; the text around stays.
        {QStringLiteral("a { color: rgba(0, 100, 200, 0.000); border: 1px; }"),
         QStringLiteral("a { color: rgba(100, 200, 0, 1.000); border: 1px; }"),
         QStringLiteral("a { color: rgba(50, 150, 100, 0.500); border: 1px; }")},
        // Sheets that differ in more than their colours switch at once.
        {QStringLiteral("a { color: rgba(0, 0, 0, 1.000); border: 1px; }"),
         QStringLiteral("a { color: rgba(255, 255, 255, 1.000); border: 2px; }"),
         QStringLiteral("a { color: rgba(255, 255, 255, 1.000); border: 2px; }")},
        {QString(), QStringLiteral("b { color: rgba(1, 2, 3, 1.000); }"),
         QStringLiteral("b { color: rgba(1, 2, 3, 1.000); }")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThemeColours::lerpStyleSheet(c.from, c.to, 0.5), c.expected)
            << c.from.toStdString();
    }
    // The two themes' sheets differ only in their colours.
    EXPECT_NE(half.styleSheet, light.styleSheet);
    EXPECT_NE(half.styleSheet, dark.styleSheet);
}

} // namespace
