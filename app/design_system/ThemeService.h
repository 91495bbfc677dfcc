#pragma once

#include "app/design_system/DesktopColorScheme.h"
#include "app/design_system/OrvantaTheme.h"
#include "app/design_system/ThemeBrightness.h"

#include <QObject>

#include <chrono>
#include <optional>

class QApplication;
class ThemeCrossFade;

// Puts the light or dark theme on the application and follows the desktop's brightness (the
// portal's colour scheme, see DesktopColorScheme) unless a brightness is forced. The theme is the
// application's palette and design tokens over `OrvantaStyle`, applied once per change. The first
// theme shows at once; a later change cross-fades the open windows from the old look to the new one
// over `kAnimationDuration`. Views that pick resources by brightness listen to `changed`.
class ThemeService : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kAnimationDuration{200};

    // `forced` fixes the brightness (tests, ORVANTA_THEME); without it the desktop decides, as
    // the portal on `desktopBus` tells. `animationDuration` of zero switches themes at once.
    explicit ThemeService(QApplication& application,
                          std::optional<Brightness> forced = ThemeBrightness::overridden(),
                          QObject* parent = nullptr,
                          std::chrono::milliseconds animationDuration = kAnimationDuration,
                          QDBusConnection desktopBus = DesktopColorScheme::sessionBusIfAny());
    ~ThemeService() override;

    // The theme in effect (see `changed`), also while the windows are still fading to it.
    const OrvantaTheme& current() const { return m_current; }
    Brightness brightness() const { return m_current.brightness; }

    void setForcedBrightness(std::optional<Brightness> forced);

Q_SIGNALS:
    // Emitted once per change, with the new brightness, when the change starts; a repeated
    // notice of the same brightness is recognised as no change.
    void changed(Brightness brightness);

private:
    void apply(Brightness brightness);
    void refresh();
    void show(const OrvantaTheme& theme);

    QApplication& m_application;
    std::optional<Brightness> m_forced;
    OrvantaTheme m_current;
    DesktopColorScheme* m_desktop = nullptr;
    ThemeCrossFade* m_fade = nullptr;
    bool m_applied = false;
};
