#pragma once

#include "app/design_system/OrvantaTheme.h"
#include "app/design_system/ThemeBrightness.h"

#include <QObject>

#include <optional>

class QApplication;

// Puts the light or dark theme on the application and follows the desktop's brightness
// unless a brightness is forced. Views that paint themselves listen to `changed`.
class ThemeService : public QObject {
    Q_OBJECT

public:
    // `forced` fixes the brightness (tests, ORVANTA_THEME); without it the desktop decides.
    explicit ThemeService(QApplication& application,
                          std::optional<Brightness> forced = ThemeBrightness::overridden(),
                          QObject* parent = nullptr);
    ~ThemeService() override;

    const OrvantaTheme& current() const { return m_current; }
    Brightness brightness() const { return m_current.brightness; }

    void setForcedBrightness(std::optional<Brightness> forced);

Q_SIGNALS:
    void changed(Brightness brightness);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Brightness desktopBrightness() const;
    void apply(Brightness brightness);
    void refresh();

    QApplication& m_application;
    std::optional<Brightness> m_forced;
    OrvantaTheme m_current;
    bool m_refreshQueued = false;
    bool m_applying = false;
};
