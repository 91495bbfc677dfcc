#include "app/design_system/ThemeService.h"

#include "app/design_system/IconFont.h"

#include <QApplication>
#include <QEvent>
#include <QStyleFactory>
#include <QTimer>

ThemeService::ThemeService(QApplication& application, std::optional<Brightness> forced,
                           QObject* parent)
    : QObject(parent)
    , m_application(application)
    , m_forced(forced) {
    // Fusion draws the same on every desktop; the palette and style sheet carry the look.
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    IconFont::ensureLoaded();
    apply(m_forced.value_or(desktopBrightness()));
    m_application.installEventFilter(this);
}

ThemeService::~ThemeService() {
    m_application.removeEventFilter(this);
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
    m_applying = true;
    m_current = orvantaTheme(brightness);
    OrvantaTokens::attach(&m_application, m_current.tokens);
    QApplication::setPalette(m_current.palette);
    QApplication::setFont(m_current.font);
    m_application.setStyleSheet(m_current.styleSheet);
    m_applying = false;
    Q_EMIT changed(brightness);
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
