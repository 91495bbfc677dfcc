#include "app/widgets/EntranceWidget.h"

#include "app/widgets/EntranceEffect.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

EntranceWidget::EntranceWidget(QWidget* child, std::chrono::milliseconds delay,
                               std::chrono::milliseconds duration, QWidget* parent)
    : QWidget(parent)
    , m_child(child)
    , m_delay(delay)
    , m_duration(duration) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_child) {
        layout->addWidget(m_child);
        m_effect = new EntranceEffect(m_child);
        m_child->setGraphicsEffect(m_effect);
    }
    m_delayTimer = new QTimer(this);
    m_delayTimer->setSingleShot(true);
    // The delay is a promise that the element stays hidden that long; a coarse timer could
    // end it early.
    m_delayTimer->setTimerType(Qt::PreciseTimer);
    connect(m_delayTimer, &QTimer::timeout, this, [this] {
        // An element hidden meanwhile does not animate now; it starts over when shown again.
        if (isVisible()) {
            startRun();
        } else {
            m_started = false;
        }
    });
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(static_cast<int>(m_duration.count()));
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyFrame(frameAtProgress(value.toReal())); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] { settle(); });
}

EntranceWidget::~EntranceWidget() {
    m_animation->stop();
    m_delayTimer->stop();
}

EntranceFrame EntranceWidget::frameAt(std::chrono::milliseconds elapsed) const {
    if (elapsed <= m_delay) {
        return frameAtProgress(0.0);
    }
    if (m_duration.count() <= 0) {
        return frameAtProgress(1.0);
    }
    const qreal t = static_cast<qreal>((elapsed - m_delay).count()) / m_duration.count();
    return frameAtProgress(std::min<qreal>(t, 1.0));
}

bool EntranceWidget::isRunning() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void EntranceWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started) {
        return;
    }
    m_started = true;
    applyFrame(frameAtProgress(0.0));
    // Even without a delay the run starts on the next turn of the event loop.
    m_delayTimer->start(m_delay);
}

void EntranceWidget::startRun() {
    if (m_duration.count() <= 0) {
        settle();
        return;
    }
    m_animation->start();
}

void EntranceWidget::applyFrame(const EntranceFrame& frame) {
    if (!m_effect || !m_child) {
        return;
    }
    const QPointF offset(frame.offsetFraction.x() * m_child->width(),
                         frame.offsetFraction.y() * m_child->height());
    m_effect->setFrame(frame.opacity, offset, frame.scale);
}

void EntranceWidget::settle() {
    m_settled = true;
    // The child rests fully visible at its place and is drawn live again.
    if (m_child && m_effect) {
        m_child->setGraphicsEffect(nullptr);
        m_effect = nullptr;
    }
}
