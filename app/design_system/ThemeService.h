#pragma once

#include "app/design_system/OrvantaTheme.h"
#include "app/design_system/ThemeBrightness.h"
#include "app/design_system/ThemeColours.h"

#include <QObject>

#include <chrono>
#include <optional>

class QApplication;
class QVariantAnimation;

// Puts the light or dark theme on the application and follows the desktop's brightness
// unless a brightness is forced. The first theme applies at once; a later change moves the
// application's palette and design tokens to the new theme over `kAnimationDuration`, and
// puts the new style sheet on once, half-way: a style sheet restyles every widget, too
// much to do on every frame. Views that paint themselves listen to `changed`.
class ThemeService : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kAnimationDuration{200};

    // `forced` fixes the brightness (tests, ORVANTA_THEME); without it the desktop decides.
    // `animationDuration` of zero switches themes at once.
    explicit ThemeService(QApplication& application,
                          std::optional<Brightness> forced = ThemeBrightness::overridden(),
                          QObject* parent = nullptr,
                          std::chrono::milliseconds animationDuration = kAnimationDuration);
    ~ThemeService() override;

    // The theme being moved to (see `changed`), also while the colours are still on their way.
    const OrvantaTheme& current() const { return m_current; }
    Brightness brightness() const { return m_current.brightness; }

    void setForcedBrightness(std::optional<Brightness> forced);

Q_SIGNALS:
    // Emitted once per change, with the target brightness, when the change starts: views that
    // pick resources by brightness switch once instead of at some point of the animation,
    // and a repeated notice of the same brightness is recognised as no change.
    void changed(Brightness brightness);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Brightness desktopBrightness() const;
    void apply(Brightness brightness);
    void refresh();
    void showFrame(double t);
    void show(const ThemeColours& colours);

    QApplication& m_application;
    std::optional<Brightness> m_forced;
    OrvantaTheme m_current;
    ThemeColours m_shown;
    ThemeColours m_from;
    ThemeColours m_target;
    QVariantAnimation* m_animation = nullptr;
    bool m_applied = false;
    bool m_refreshQueued = false;
    bool m_applying = false;
};
