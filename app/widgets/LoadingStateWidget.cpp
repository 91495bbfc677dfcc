/*
 * Builds a loading view once in its constructor: a painted indicator or a column of skeleton lines
 * on top, the message below. Two endless animations are created there but start with the first
 * show event. Each tick passes its value to the indicator, which does the drawing; with skeleton
 * lines there is no indicator and the ticks do nothing.
 */
#include "app/widgets/LoadingStateWidget.h"

#include "app/design_system/AppColors.h"
#include "app/widgets/LoadingIndicator.h"
#include "app/widgets/SkeletonLine.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

LoadingStateWidget::LoadingStateWidget(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options)) {
    // A default-constructed QColor is invalid, so an Options whose colour was left unset takes the
    // primary colour.
    if (!m_options.color.isValid()) {
        m_options.color = AppColors::primary();
    }
    const bool compact = m_options.compact;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(compact ? QMargins(8, 8, 8, 8) : QMargins(16, 16, 16, 16));
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);

    if (m_options.type == LoadingType::skeleton) {
        auto* lines = new QVBoxLayout();
        lines->setSpacing(8);
        for (int i = 0; i < m_options.itemCount; ++i) {
            // The last line is shorter, like the end of a paragraph: itemCount 3 gives widths 1.0,
            // 1.0 and 0.6, itemCount 1 gives a single 0.6, and 0 adds no line.
            const bool last = i == m_options.itemCount - 1;
            lines->addWidget(new SkeletonLine(last ? 0.6 : 1.0, compact ? 12 : 16, this));
        }
        layout->addLayout(lines);
    } else {
        m_indicator = new LoadingIndicator(m_options.type, compact, m_options.color, m_options.icon,
                                           m_options.itemCount, this);
        layout->addWidget(m_indicator, 0, Qt::AlignHCenter);
    }
    layout->addSpacing(compact ? 8 : 12);

    m_messageLabel = new QLabel(this);
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setText(m_options.message);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    QFont font = m_messageLabel->font();
    font.setPixelSize(compact ? 13 : 14);
    m_messageLabel->setFont(font);
    QPalette palette = m_messageLabel->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(0xFF566173));
    m_messageLabel->setPalette(palette);
    layout->addWidget(m_messageLabel);

    m_rotation = new QVariantAnimation(this);
    m_rotation->setStartValue(0.0);
    m_rotation->setEndValue(1.0);
    m_rotation->setDuration(2000);
    m_rotation->setLoopCount(-1);
    // m_indicator stays null for the skeleton type, so both animation handlers test it before
    // passing a value on.
    connect(m_rotation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_indicator) {
            m_indicator->setRotation(value.toReal());
        }
    });

    // Forward and back over 1.2 s each way.
    m_pulse = new QVariantAnimation(this);
    // One loop holds both directions: at 600 ms the value is 0.5, at 1200 ms it is 1.0 and at 1800
    // ms 0.5 again. Starting and ending on 0.0 keeps the repeat free of a jump.
    m_pulse->setDuration(2400);
    m_pulse->setKeyValueAt(0.0, 0.0);
    m_pulse->setKeyValueAt(0.5, 1.0);
    m_pulse->setKeyValueAt(1.0, 0.0);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_indicator) {
            m_indicator->setPulse(value.toReal());
        }
    });
}

void LoadingStateWidget::setMessage(const QString& message) {
    m_options.message = message;
    m_messageLabel->setText(message);
}

// Show events come again after each hide, so only an animation that is not already running is
// started.
void LoadingStateWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_rotation->state() != QAbstractAnimation::Running) {
        m_rotation->start();
    }
    if (m_pulse->state() != QAbstractAnimation::Running) {
        m_pulse->start();
    }
}
