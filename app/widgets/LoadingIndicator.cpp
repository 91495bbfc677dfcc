/*
 * Paints a loading animation in one of several styles from two phases, rotation and pulse, which
 * callers set from outside. Each setter stores its phase and asks for a repaint only when the
 * current style draws with it. The constructor fixes the widget to sizeHint(), so the dimensions
 * used by the paint methods must agree with the ones there, in both the normal and the compact
 * form.
 */
#include "app/widgets/LoadingIndicator.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace {

QColor faded(QColor colour, qreal alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

qreal easeInOut(qreal t) {
    // Phases outside 0 to 1 are held at the ends, so the scales and dot values built on this stay
    // within their ranges.
    return QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(std::clamp<qreal>(t, 0.0, 1.0));
}

} // namespace

LoadingIndicator::LoadingIndicator(LoadingType type, bool compact, QColor colour, IconGlyph icon,
                                   int itemCount, QWidget* parent)
    : QWidget(parent)
    , m_type(type)
    , m_compact(compact)
    , m_colour(std::move(colour))
    , m_icon(icon)
    , m_itemCount(std::max(0, itemCount)) {
    // The size depends on the style, the compact flag and the item count, so those members must be
    // set first.
    setFixedSize(sizeHint());
}

void LoadingIndicator::setRotation(qreal rotation) {
    m_rotation = rotation;
    if (m_type == LoadingType::circular || m_type == LoadingType::linear ||
        m_type == LoadingType::custom) {
        update();
    }
}

void LoadingIndicator::setPulse(qreal pulse) {
    m_pulse = pulse;
    if (m_type == LoadingType::dots || m_type == LoadingType::pulse) {
        update();
    }
}

qreal LoadingIndicator::pulseScale(qreal pulse) {
    // Runs from 0.8 to 1.2; a pulse of 0.5 eases to 0.5 and gives exactly the natural size, 1.0.
    return 0.8 + 0.4 * easeInOut(pulse);
}

qreal LoadingIndicator::dotValue(int index, qreal pulse) {
    // Each dot starts 0.3 later than the one before, and all reach full value at pulse 1. For
    // index 1 at pulse 0.65, local is 0.35 / 0.7 = 0.5 and the result 0.7.
    const qreal begin = index * 0.3;
    qreal local = 0.0;
    // From index 4 on the start lies past the end of the pulse, so the dot jumps at 1 and the
    // division below never sees a zero or negative span.
    if (begin >= 1.0) {
        local = pulse >= 1.0 ? 1.0 : 0.0;
    } else {
        local = std::clamp((pulse - begin) / (1.0 - begin), 0.0, 1.0);
    }
    return 0.4 + 0.6 * easeInOut(local);
}

QSize LoadingIndicator::sizeHint() const {
    switch (m_type) {
    case LoadingType::circular:
        return m_compact ? QSize(20, 20) : QSize(32, 32);
    case LoadingType::linear:
        return m_compact ? QSize(120, 3) : QSize(200, 4);
    case LoadingType::progress:
        return m_compact ? QSize(40, 40) : QSize(60, 60);
    case LoadingType::dots: {
        const int dot = m_compact ? 6 : 8;
        // Three dots of 8 with gaps of 4 need 32. With no items the sum is -4, which is raised to
        // 0.
        return QSize(std::max(0, m_itemCount * dot + (m_itemCount - 1) * 4), dot);
    }
    case LoadingType::pulse: {
        // Room for the 1.2 peak of the pulse.
        const int side = m_compact ? 24 : 32;
        // Integer division rounds down, hence the extra pixel: 32 gives 39 for a peak of 38.4, and
        // 24 gives 29 for 28.8.
        return QSize(side * 6 / 5 + 1, side * 6 / 5 + 1);
    }
    case LoadingType::skeleton:
        return QSize(0, 0);
    case LoadingType::custom:
        return m_compact ? QSize(32, 32) : QSize(48, 48);
    }
    return {};
}

void LoadingIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (m_type) {
    case LoadingType::circular:
        paintCircular(painter);
        break;
    case LoadingType::linear:
        paintLinear(painter);
        break;
    case LoadingType::progress:
        paintProgress(painter);
        break;
    case LoadingType::dots:
        paintDots(painter);
        break;
    case LoadingType::pulse:
        paintPulse(painter);
        break;
    case LoadingType::skeleton:
        break;
    case LoadingType::custom:
        paintCustom(painter);
        break;
    }
}

void LoadingIndicator::paintCircular(QPainter& painter) const {
    const qreal stroke = m_compact ? 2 : 3;
    // The pen is centred on the outline, so half the stroke is taken off each side to keep the
    // ring inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.setPen(QPen(m_colour, stroke, Qt::SolidLine, Qt::RoundCap));
    // The arc turns and breathes between a quarter and three quarters of the circle.
    const qreal sweep = 90 + 180 * qAbs(qSin(m_rotation * M_PI));
    // drawArc() counts in sixteenths of a degree, and negative angles run clockwise. One rotation
    // phase makes two full turns: at 0.25 the start is -180 degrees, or -2880.
    const int start = static_cast<int>(-m_rotation * 720 * 16);
    painter.drawArc(ring, start, static_cast<int>(-sweep * 16));
}

void LoadingIndicator::paintLinear(QPainter& painter) const {
    painter.fillRect(rect(), faded(m_colour, 0.2));
    const qreal barWidth = width() * 0.4;
    // The bar enters from beyond the left edge and leaves past the right one. At width 200 it is
    // 80 wide, and x goes from -80 through 60 at half phase to 200.
    const qreal x = -barWidth + (width() + barWidth) * m_rotation;
    painter.fillRect(QRectF(x, 0, barWidth, height()).intersected(QRectF(rect())), m_colour);
}

void LoadingIndicator::paintProgress(QPainter& painter) const {
    const qreal stroke = m_compact ? 3 : 4;
    const QRectF ring = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.setPen(QPen(faded(m_colour, 0.2), stroke));
    painter.drawEllipse(ring);
    // No progress value is ever supplied: an empty ring and 0%.
    QFont font = painter.font();
    font.setPixelSize(m_compact ? 11 : 14);
    painter.setFont(font);
    painter.setPen(m_colour);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("0%"));
}

void LoadingIndicator::paintDots(QPainter& painter) const {
    const qreal dot = m_compact ? 6 : 8;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < m_itemCount; ++i) {
        const qreal value = dotValue(i, m_pulse);
        // The centres stay fixed while the value changes both radius and opacity, so a small dot
        // is also a faint one.
        const QPointF centre(i * (dot + 4) + dot / 2, dot / 2);
        const qreal radius = dot / 2 * value;
        painter.setBrush(faded(m_colour, value));
        painter.drawEllipse(centre, radius, radius);
    }
}

void LoadingIndicator::paintPulse(QPainter& painter) const {
    const qreal side = m_compact ? 24 : 32;
    const qreal scale = pulseScale(m_pulse);
    // With the origin at the centre, the scaling grows the disc and its icon evenly on all sides.
    painter.translate(QRectF(rect()).center());
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(m_colour, 0.2));
    painter.drawEllipse(QPointF(0, 0), side / 2, side / 2);
    const int iconSize = static_cast<int>(side / 2);
    painter.setFont(IconFont::font(m_icon.style, iconSize));
    painter.setPen(m_colour);
    painter.drawText(QRectF(-side / 2, -side / 2, side, side), Qt::AlignCenter, m_icon.text());
}

void LoadingIndicator::paintCustom(QPainter& painter) const {
    const qreal side = m_compact ? 32 : 48;
    painter.translate(QRectF(rect()).center());
    // The rotation comes before all drawing, so the gradient and the icon turn together about the
    // centre.
    painter.rotate(m_rotation * 360.0);
    const QRectF circle(-side / 2, -side / 2, side, side);
    QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
    gradient.setColorAt(0, faded(m_colour, 0.2));
    gradient.setColorAt(1, m_colour);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(circle);
    painter.setFont(IconFont::font(m_icon.style, static_cast<int>(side / 2)));
    painter.setPen(Qt::white);
    painter.drawText(circle, Qt::AlignCenter, m_icon.text());
}
