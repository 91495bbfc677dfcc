/*
 * Turns a ring by running a number from 0 to 1 once a second without end and handing each value to
 * the indicator as its rotation. The constructor only prepares the animation; the show and hide
 * events start and stop it.
 */
#include "app/widgets/ProgressSpinner.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/widgets/LoadingIndicator.h"

#include <QHBoxLayout>
#include <QVariantAnimation>

ProgressSpinner::ProgressSpinner(bool compact, QWidget* parent)
    : QWidget(parent)
    , m_indicator(new LoadingIndicator(LoadingType::circular, compact,
                                       OrvantaTokens::of(parent).accent, AppIcons::robot, 3, this))
    , m_rotation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("progress-spinner"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_indicator, 0, Qt::AlignCenter);
    m_rotation->setStartValue(0.0);
    m_rotation->setEndValue(1.0);
    m_rotation->setDuration(1000);
    // -1 repeats until stop(). With the default linear curve, 250 ms into a round the value is
    // 0.25.
    m_rotation->setLoopCount(-1);
    connect(m_rotation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_indicator->setRotation(value.toReal()); });
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Starting after a stop begins again at 0, not where the ring was when hidden.
    m_rotation->start();
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    m_rotation->stop();
    QWidget::hideEvent(event);
}
