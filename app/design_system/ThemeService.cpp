#include "app/design_system/ThemeService.h"

#include "app/design_system/IconFont.h"
#include "app/design_system/OrvantaStyle.h"
#include "app/design_system/ThemeCrossFade.h"

#include <QApplication>
#include <QEvent>

ThemeService::ThemeService(QApplication& application, std::optional<Brightness> forced,
                           QObject* parent, std::chrono::milliseconds animationDuration,
                           QDBusConnection desktopBus)
    : QObject(parent)
    , m_application(application)
    , m_forced(forced)
    , m_desktop(new DesktopColorScheme(std::move(desktopBus), this))
    , m_fade(new ThemeCrossFade(animationDuration, this)) {
    // The same look on every desktop, drawn from the palette and tokens.
    QApplication::setStyle(new OrvantaStyle);
    IconFont::ensureLoaded();
    apply(m_forced.value_or(m_desktop->brightness()));
    connect(m_desktop, &DesktopColorScheme::changed, this, &ThemeService::refresh);
}

ThemeService::~ThemeService() {
    // The theme is in place already; only the pictures of the old look go.
    m_fade->finish();
}

void ThemeService::setForcedBrightness(std::optional<Brightness> forced) {
    m_forced = forced;
    refresh();
}

void ThemeService::refresh() {
    const Brightness wanted = m_forced.value_or(m_desktop->brightness());
    if (wanted != m_current.brightness || !m_application.property("orvantaTokens").isValid()) {
        apply(wanted);
    }
}

void ThemeService::apply(Brightness brightness) {
    m_current = orvantaTheme(brightness);
    if (!m_applied) {
        m_applied = true;
        show(m_current);
    } else {
        m_fade->run([this] { show(m_current); });
    }
    Q_EMIT changed(brightness);
}

void ThemeService::show(const OrvantaTheme& theme) {
    if (QApplication::font() != theme.font) {
        QApplication::setFont(theme.font);
    }
    // Tokens first: widgets that read them react to the palette change.
    OrvantaTokens::attach(&m_application, theme.tokens);
    QApplication::setPalette(theme.palette);
    // Windows learn of it from a posted event; deliver it now, so that the windows are in the
    // new theme when the fade takes their picture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
}
