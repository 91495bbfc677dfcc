/*
 * Draws a rounded pill with an indicator, a label and an optional detail on a background tinted by
 * its tone. setStatus stores the three values, announces the change and asks for a new layout when
 * the size hint differs. Size and painting rest on the same paddings, indicator width and fonts,
 * so they must change together. Text is measured and drawn with an enlarged font: widths are
 * divided by the oversampling factor, and the painter is scaled down by it.
 */
#include "app/widgets/session/SessionStatusPill.h"

#include "app/design_system/ContrastText.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/TypeScale.h"
#include "app/design_system/WorkspaceIcons.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {
constexpr int kPadH = 10;
constexpr int kPadV = 5;
constexpr int kGap = 7;
} // namespace

SessionStatusPill::SessionStatusPill(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("session-status-pill"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void SessionStatusPill::setStatus(const QString& label, SessionTone tone,
                                  const std::optional<QString>& detail) {
    // A repeated status is dropped, so it causes neither an announcement nor a repaint.
    if (label == m_label && tone == m_tone && detail == m_detail) {
        return;
    }
    // Copied first because the call of sizeHint() below overwrites m_lastHint.
    const QSize before = m_lastHint;
    m_label = label;
    m_tone = tone;
    m_detail = detail;
    // Announced like a live region: the name changes with the status.
    setAccessibleName(m_detail ? m_label + QLatin1Char(' ') + *m_detail : m_label);
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    // A new size lays out every layout up to the window: the clock's tick mostly keeps it.
    if (sizeHint() != before) {
        updateGeometry();
    }
    update();
}

QString SessionStatusPill::text() const {
    // The two spaces match what is measured and painted; the accessible name uses one.
    return m_detail ? m_label + QStringLiteral("  ") + *m_detail : m_label;
}

QColor SessionStatusPill::toneColour(SessionTone tone, const OrvantaTokens& tokens) {
    switch (tone) {
    case SessionTone::neutral:
        return tokens.textTertiary;
    case SessionTone::success:
        return tokens.success;
    case SessionTone::warning:
    case SessionTone::busy:
        return tokens.warning;
    case SessionTone::error:
    case SessionTone::live:
        return tokens.danger;
    }
    return tokens.textTertiary;
}

// The tone's colour for text on its own tint, taken darker (or lighter, on a dark theme) until
// it reads: the tone colours alone fall just short on their tint.
QColor SessionStatusPill::readableOn(const QColor& tone, const QColor& surface) {
    // Works out the opaque colour that the translucent fill gives over the surface, since a
    // contrast ratio needs a solid background.
    const auto mix = [](float a, float b) {
        return static_cast<float>(a * kTintAlpha + b * (1.0 - kTintAlpha));
    };
    const QColor tint =
        QColor::fromRgbF(mix(tone.redF(), surface.redF()), mix(tone.greenF(), surface.greenF()),
                         mix(tone.blueF(), surface.blueF()));
    const bool lightTint = tint.lightnessF() > 0.5;
    QColor text = tone;
    // Each step divides or multiplies the brightness by 1.08, so twenty steps darken to about a
    // fifth. The limit ends the loop for colours that do not reach the wanted ratio, such as
    // black, which lighter() leaves unchanged.
    for (int step = 0; step < 20 && ContrastText::ratio(text, tint) < kReadable; ++step) {
        text = lightTint ? text.darker(108) : text.lighter(108);
    }
    return text;
}

QFont SessionStatusPill::labelFont() const {
    QFont font;
    font.setFamilies(TypeScale::families());
    // Pixel sizes are whole numbers, so 12.5 px is reached by enlarging the font here and scaling
    // the painter down.
    font.setPixelSize(static_cast<int>(kTextPixels * kTextOversample));
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont SessionStatusPill::detailFont() const {
    QFont font = labelFont();
    font.setWeight(QFont::Medium);
    return font;
}

// The width reserved for the indicator; 8 is the diameter of the dot that paintEvent draws for the
// tones without an icon.
int SessionStatusPill::indicatorWidth() const {
    switch (m_tone) {
    case SessionTone::busy:
        return 12;
    case SessionTone::success:
        return 13;
    default:
        return 8;
    }
}

double SessionStatusPill::textWidth(const QString& text, bool detail) const {
    return QFontMetricsF(detail ? detailFont() : labelFont(), this).horizontalAdvance(text) /
           kTextOversample;
}

QSize SessionStatusPill::sizeHint() const {
    // Measured in two parts because label and detail differ in weight.
    const double text =
        textWidth(m_label) + (m_detail ? textWidth(QStringLiteral("  ") + *m_detail, true) : 0.0);
    // 16 for the line plus 10 of padding make 26.
    const int height = static_cast<int>(std::ceil(12.5 * 1.28)) + 2 * kPadV;
    // A busy pill with 60.3 px of text asks for 20 + 12 + 7 + 61 + 1 = 101. The last pixel is
    // slack against rounding, which could otherwise elide the label. The result is remembered for
    // setStatus to compare with.
    m_lastHint = {2 * kPadH + indicatorWidth() + kGap + static_cast<int>(std::ceil(text)) + 1,
                  height};
    return m_lastHint;
}

QSize SessionStatusPill::minimumSizeHint() const {
    // Leaves 24 px for the text, which is elided to fit: with a dot that makes 20 + 8 + 7 + 24 =
    // 59.
    return {2 * kPadH + indicatorWidth() + kGap + 24, sizeHint().height()};
}

void SessionStatusPill::paintEvent(QPaintEvent*) {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    const QColor colour = toneColour(m_tone, tokens);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour;
    fill.setAlphaF(kTintAlpha);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);

    const double centreY = height() / 2.0;
    const int indicator = indicatorWidth();
    if (m_tone == SessionTone::busy || m_tone == SessionTone::success) {
        const IconGlyph glyph =
            m_tone == SessionTone::busy ? WorkspaceIcons::hourglass : WorkspaceIcons::checkCircle;
        painter.drawPixmap(QPointF(kPadH, centreY - indicator / 2.0),
                           IconFont::pixmap(glyph, indicator, colour, devicePixelRatioF()));
    } else {
        const QPointF centre(kPadH + 4.0, centreY);
        if (m_tone == SessionTone::live) {
            // The glow reaches 3 px beyond the dot, into the padding and the gap. It starts to
            // fade at 2.8 px, under the dot of radius 4, so just the fading part shows.
            QRadialGradient glow(centre, 7);
            QColor halo = colour;
            halo.setAlphaF(0.55);
            glow.setColorAt(0.4, halo);
            glow.setColorAt(1.0, Qt::transparent);
            painter.setBrush(glow);
            painter.drawEllipse(centre, 7.0, 7.0);
        }
        painter.setBrush(colour);
        painter.drawEllipse(centre, 4.0, 4.0);
    }

    // The contrast is worked out against the surface colour, so the pill is expected to lie on
    // that surface.
    const QColor textColour =
        m_tone == SessionTone::neutral ? tokens.textSecondary : readableOn(colour, tokens.surface);
    painter.setPen(textColour);
    const double left = kPadH + indicator + kGap;
    // Laid out at the oversampled size, drawn scaled down to 12.5 px.
    painter.translate(left, 0);
    painter.scale(1.0 / kTextOversample, 1.0 / kTextOversample);
    // The painter is scaled down, so the area is given in enlarged units; the right padding stays
    // free.
    const QRectF area(0, 0, std::max(0.0, width() - left - kPadH) * kTextOversample,
                      height() * kTextOversample);
    painter.setFont(labelFont());
    const QString label =
        painter.fontMetrics().elidedText(m_label, Qt::ElideRight, static_cast<int>(area.width()));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    // An elided label differs from m_label, so the detail is drawn only when the label fits whole.
    if (m_detail && label == m_label) {
        const double used = QFontMetricsF(labelFont(), this).horizontalAdvance(m_label);
        painter.setFont(detailFont());
        // Starts where the label ends, measured in the same enlarged units.
        const QRectF rest = area.adjusted(used, 0, 0, 0);
        painter.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(QStringLiteral("  ") + *m_detail,
                                                          Qt::ElideRight,
                                                          static_cast<int>(rest.width())));
    }
}
