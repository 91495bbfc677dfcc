#include "app/design_system/ThemeService.h"
#include "app/design_system/ButtonVariant.h"
#include "app/design_system/OrvantaTheme.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/ThemeFadeOverlay.h"
#include "app/widgets/SnackBar.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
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

QColor paletteWindowColour() {
    return QApplication::palette().color(QPalette::Window);
}

// A window as the user sees it: widgets, and a theme fade over them while one runs.
class ShownWindow {
public:
    ShownWindow() {
        m_window.resize(240, 160);
        m_window.show();
    }
    QWidget& widget() { return m_window; }
    QColor colourAt(QPoint point) { return m_window.grab().toImage().pixelColor(point); }
    // A spot of bare window background.
    QColor background() { return colourAt({4, 4}); }
    bool fading() { return !m_window.findChildren<ThemeFadeOverlay*>().isEmpty(); }

private:
    QWidget m_window;
};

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

// Whether `shown` has gone at least a quarter of the way from `from` to `to` (by its red
// channel), so that rounding near the start no longer hides the blend.
bool aQuarterOnTheWay(const QColor& shown, const QColor& from, const QColor& to) {
    return std::abs(shown.red() - from.red()) * 4 >= std::abs(to.red() - from.red());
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
    // Colours never come from an application style sheet, so a switch restyles nothing.
    EXPECT_TRUE(application().styleSheet().isEmpty());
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
        [] { return paletteWindowColour() == OrvantaTokens::light().background; }));
    expectShowsTheme(orvantaTheme(Brightness::light));
    EXPECT_EQ(OrvantaTokens::of(&widget), OrvantaTokens::light());

    // The same brightness again changes nothing.
    service.setForcedBrightness(Brightness::light);
    EXPECT_EQ(changed.size(), 1);
}

TEST(ThemeServiceTest, ABrightnessChangeMovesTheShownColoursAcrossAndEndsOnTheTarget) {
    ThemeService service(application(), Brightness::light, nullptr, kSlowAnimation);
    ShownWindow window;
    const OrvantaTheme light = orvantaTheme(Brightness::light);
    const OrvantaTheme dark = orvantaTheme(Brightness::dark);
    ASSERT_EQ(window.background(), light.tokens.background);

    QSignalSpy changed(&service, &ThemeService::changed);
    service.setForcedBrightness(Brightness::dark);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().value<Brightness>(), Brightness::dark);
    // The theme itself is in place at once, so everything painted from now on is in the new
    // colours; the window still shows the old ones and fades across.
    expectShowsTheme(dark);
    EXPECT_EQ(window.background(), light.tokens.background);

    ASSERT_TRUE(testsupport::waitUntil([&] {
        return aQuarterOnTheWay(window.background(), light.tokens.background,
                                dark.tokens.background);
    }));
    EXPECT_TRUE(
        strictlyBetween(window.background(), light.tokens.background, dark.tokens.background))
        << "the animation ended without an intermediate step";
    EXPECT_EQ(changed.size(), 1);

    ASSERT_TRUE(testsupport::waitUntil([&] { return !window.fading(); }));
    EXPECT_EQ(window.background(), dark.tokens.background);
    expectShowsTheme(dark);
    EXPECT_EQ(changed.size(), 1);
}

TEST(ThemeServiceTest, AChangeDuringTheAnimationStartsFromTheColoursShown) {
    ThemeService service(application(), Brightness::dark, nullptr, kSlowAnimation);
    ShownWindow window;
    const QColor darkWindow = OrvantaTokens::dark().background;
    const QColor lightWindow = OrvantaTokens::light().background;

    service.setForcedBrightness(Brightness::light);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return aQuarterOnTheWay(window.background(), darkWindow, lightWindow); }));
    const QColor halfway = window.background();
    ASSERT_TRUE(strictlyBetween(halfway, darkWindow, lightWindow));

    QSignalSpy changed(&service, &ThemeService::changed);
    service.setForcedBrightness(Brightness::dark);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().value<Brightness>(), Brightness::dark);
    EXPECT_EQ(service.brightness(), Brightness::dark);
    // No jump to either theme: the way back starts where the colours are.
    EXPECT_EQ(window.background(), halfway);

    ASSERT_TRUE(testsupport::waitUntil([&] { return window.background() != halfway; }));
    const QColor back = window.background();
    EXPECT_TRUE(within(back, darkWindow, halfway)) << back.name().toStdString();

    ASSERT_TRUE(testsupport::waitUntil([&] { return !window.fading(); }));
    EXPECT_EQ(window.background(), darkWindow);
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

// A field, a filled button and a snack bar over a window, and where each shows its colours.
class StyledWindow {
public:
    StyledWindow() {
        auto* layout = new QVBoxLayout(&window.widget());
        field = new QLineEdit(QStringLiteral("field"));
        button = new QPushButton(QStringLiteral("Go"));
        setButtonVariant(button, ButtonVariant::filled);
        layout->addWidget(field);
        layout->addWidget(button);
        layout->addStretch();
        window.widget().resize(300, 260);
        QCoreApplication::processEvents();
        snackBar = SnackBar::show(&window.widget(), QStringLiteral("saved"), 60s);
    }
    QColor fieldFill() { return window.colourAt(field->geometry().center() + QPoint(60, 0)); }
    QColor buttonFill() { return window.colourAt(button->geometry().topLeft() + QPoint(12, 4)); }
    QColor snackBarFill() {
        return window.colourAt(snackBar->geometry().topLeft() + QPoint(12, 4));
    }

    ShownWindow window;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    SnackBar* snackBar = nullptr;
};

TEST(ThemeServiceTest, ASwitchRestylesNoWidgetAndStyledWidgetsFollowIt) {
    ThemeService service(application(), Brightness::light, nullptr, kSlowAnimation);
    StyledWindow styled;
    const OrvantaTokens& light = OrvantaTokens::light();
    const OrvantaTokens& dark = OrvantaTokens::dark();
    EXPECT_EQ(styled.fieldFill(), light.surfaceRaised);
    EXPECT_EQ(styled.buttonFill(), light.accent);
    EXPECT_EQ(styled.snackBarFill(), light.textPrimary);
    RestyleCounter fieldRestyles(*styled.field);
    RestyleCounter buttonRestyles(*styled.button);

    service.setForcedBrightness(Brightness::dark);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !styled.window.fading(); }));
    EXPECT_EQ(styled.fieldFill(), dark.surfaceRaised);
    EXPECT_EQ(styled.buttonFill(), dark.accent);
    EXPECT_EQ(styled.snackBarFill(), dark.textPrimary);
    EXPECT_EQ(fieldRestyles.count, 0);
    EXPECT_EQ(buttonRestyles.count, 0);
}

TEST(ThemeServiceTest, GoingAwayMidAnimationLeavesTheTargetTheme) {
    ShownWindow window;
    {
        ThemeService service(application(), Brightness::dark, nullptr, kSlowAnimation);
        service.setForcedBrightness(Brightness::light);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return window.background() != OrvantaTokens::dark().background; }));
        ASSERT_TRUE(window.fading());
    }
    EXPECT_FALSE(window.fading());
    EXPECT_EQ(window.background(), OrvantaTokens::light().background);
    expectShowsTheme(orvantaTheme(Brightness::light));
}

} // namespace
