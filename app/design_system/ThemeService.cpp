#include "app/design_system/ThemeService.h"

#include "app/design_system/IconFont.h"
#include "app/design_system/OrvantaStyle.h"
#include "app/design_system/ThemeCrossFade.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

ThemeService::ThemeService(QApplication& application, std::optional<Brightness> forced,
                           QObject* parent, std::chrono::milliseconds animationDuration)
    : QObject(parent)
    , m_application(application)
    , m_forced(forced)
    , m_fade(new ThemeCrossFade(animationDuration, this)) {
    // The same look on every desktop, drawn from the palette and tokens.
    QApplication::setStyle(new OrvantaStyle);
    IconFont::ensureLoaded();
    apply(m_forced.value_or(desktopBrightness()));
    m_application.installEventFilter(this);
}

ThemeService::~ThemeService() {
    m_application.removeEventFilter(this);
    // The theme is in place already; only the pictures of the old look go.
    m_fade->finish();
}

void ThemeService::setForcedBrightness(std::optional<Brightness> forced) {
    m_forced = forced;
    refresh();
}

Brightness ThemeService::desktopBrightness() const {
    // Our own palette hides the desktop's; an empty palette makes Qt fall back to the
    // platform one for the moment of the reading.
    if (m_application.property("orvantaTokens").isValid()) {
        const QPalette ours = QApplication::palette();
        QApplication::setPalette(QPalette());
        const Brightness brightness = ThemeBrightness::ofPalette(QApplication::palette());
        QApplication::setPalette(ours);
        return brightness;
    }
    return ThemeBrightness::ofPalette(QApplication::palette());
}

void ThemeService::refresh() {
    const Brightness wanted = m_forced.value_or(desktopBrightness());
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
    m_applying = true;
    if (QApplication::font() != theme.font) {
        QApplication::setFont(theme.font);
    }
    // Tokens first: widgets that read them react to the palette change.
    OrvantaTokens::attach(&m_application, theme.tokens);
    QApplication::setPalette(theme.palette);
    // Windows learn of it from a posted event; deliver it now, so that the windows are in the
    // new theme when the fade takes their picture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    m_applying = false;
}

bool ThemeService::eventFilter(QObject* watched, QEvent* event) {
    // The desktop announces a new colour scheme with a theme change to every window; one
    // reading per burst is enough.
    if (event->type() == QEvent::ThemeChange && !m_applying && !m_forced && !m_refreshQueued) {
        m_refreshQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_refreshQueued = false;
            refresh();
        });
    }
    return QObject::eventFilter(watched, event);
}
