#include "app/design_system/ThemeService.h"

#include "app/design_system/IconFont.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QEvent>
#include <QStyleFactory>
#include <QTimer>
#include <QVariantAnimation>

ThemeService::ThemeService(QApplication& application, std::optional<Brightness> forced,
                           QObject* parent, std::chrono::milliseconds animationDuration)
    : QObject(parent)
    , m_application(application)
    , m_forced(forced)
    , m_animation(new QVariantAnimation(this)) {
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(static_cast<int>(animationDuration.count()));
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { showFrame(value.toDouble()); });
    // The last step lands on the target already; this only makes sure of it.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (m_shown != m_target) {
            show(m_target);
        }
    });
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
    // Never leave the application half-way between two themes.
    if (m_animation->state() != QAbstractAnimation::Stopped) {
        m_animation->stop();
        show(m_target);
    }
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
    m_target = ThemeColours::of(m_current);
    if (QApplication::font() != m_current.font) {
        m_applying = true;
        QApplication::setFont(m_current.font);
        m_applying = false;
    }
    if (!m_applied || m_animation->duration() <= 0) {
        m_applied = true;
        m_animation->stop();
        show(m_target);
    } else {
        // A change during a running animation starts from the colours on screen now.
        m_animation->stop();
        m_from = m_shown;
        m_animation->start();
    }
    Q_EMIT changed(brightness);
}

void ThemeService::showFrame(double t) {
    if (t >= 1.0) {
        show(m_target);
        return;
    }
    show(ThemeColours{ThemeColours::lerpPalette(m_from.palette, m_target.palette, t),
                      m_from.tokens.lerp(&m_target.tokens, t),
                      t < 0.5 ? m_from.styleSheet : m_target.styleSheet});
}

void ThemeService::show(const ThemeColours& colours) {
    m_applying = true;
    OrvantaTokens::attach(&m_application, colours.tokens);
    QApplication::setPalette(colours.palette);
    if (m_application.styleSheet() != colours.styleSheet) {
        m_application.setStyleSheet(colours.styleSheet);
    }
    m_applying = false;
    m_shown = colours;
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
