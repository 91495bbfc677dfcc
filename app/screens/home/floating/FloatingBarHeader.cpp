/*
 * Turns one snapshot of the bar's state into the look of the header: button texts and icons,
 * tooltips, enabled states, the dot's colour and the fade. The owner calls present() with a full
 * State, which updates the children and then lets arrange() choose between one row and two from
 * the measured texts and the current width. A resize runs arrange() again with the last state.
 * Clicks and drags leave as signals, so nothing here changes the state on its own.
 */
#include "app/screens/home/floating/FloatingBarHeader.h"

#include "app/design_system/FloatingBarColours.h"
#include "app/design_system/WorkspaceIcons.h"
#include "app/screens/home/floating/FloatingBarTexts.h"
#include "app/screens/home/floating/FloatingControlButton.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

constexpr int kDot = 7;
constexpr int kDotBox = 19;

// Draws the dot and its halo at device resolution. At ratio 2 the pixmap holds 38 by 38 pixels,
// but setting the ratio before painting lets the drawing keep to the 19-unit box, with the dot
// centred at 9.5.
QPixmap dotPixmap(const QColor& colour, qreal ratio) {
    QPixmap pixmap(QSize(kDotBox, kDotBox) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(kDotBox / 2.0, kDotBox / 2.0);
    QRadialGradient glow(centre, kDotBox / 2.0);
    QColor halo = colour;
    halo.setAlphaF(0.5);
    // The halo starts to fade at 0.35 * 9.5 = 3.325, just inside the dot's radius of 3.5, so no
    // gap shows between the dot's edge and its glow.
    glow.setColorAt(0.35, halo);
    glow.setColorAt(1.0, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, kDotBox / 2.0, kDotBox / 2.0);
    painter.setBrush(colour);
    painter.drawEllipse(centre, kDot / 2.0, kDot / 2.0);
    return pixmap;
}

} // namespace

FloatingBarHeader::FloatingBarHeader(QWidget* parent)
    : QWidget(parent)
    , m_handle(new QLabel(this))
    , m_dot(new QLabel(this))
    , m_status(new QLabel(this))
    , m_follow(new FloatingControlButton(QStringLiteral("floating-follow"), this))
    , m_return(new FloatingControlButton(QStringLiteral("floating-return"), this))
    , m_startStop(new FloatingControlButton(QStringLiteral("floating-stop"), this))
    , m_menuButton(new QToolButton(this))
    , m_controls(new QWidget(this))
    , m_grid(new QGridLayout(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_fade(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("floating-header"));
    // The bar's width decides how the header is arranged, never the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_handle->setObjectName(QStringLiteral("floating-drag-handle"));
    m_handle->setFixedSize(24, 44);
    m_handle->setAlignment(Qt::AlignCenter);
    m_handle->setPixmap(IconFont::pixmap(WorkspaceIcons::dragHandle, 16,
                                         FloatingBarColours::secondary(), devicePixelRatioF()));
    m_handle->setCursor(Qt::SizeAllCursor);
    // The handle is a plain label, so its mouse events reach the header through eventFilter().
    m_handle->installEventFilter(this);
    m_dot->setFixedSize(kDotBox, kDotBox);
    m_status->setObjectName(QStringLiteral("floating-status"));
    m_status->setTextFormat(Qt::PlainText);
    // Ignored width keeps a long status from widening the header; the tooltip set in present()
    // still holds the full text.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont statusFont = FloatingControlButton::labelFont();
    statusFont.setWeight(QFont::Normal);
    m_status->setFont(statusFont);
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, FloatingBarColours::secondary());
    m_status->setPalette(palette);

    m_menuButton->setObjectName(QStringLiteral("floating-settings"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setMinimumSize(44, 44);
    m_menuButton->setIconSize(QSize(16, 16));
    m_menuButton->setIcon(
        IconFont::icon(WorkspaceIcons::moreHorizontal, 16, FloatingBarColours::text()));
    m_menuButton->setFocusPolicy(Qt::NoFocus);
    m_menuButton->setCursor(Qt::PointingHandCursor);

    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(0);
    controls->addWidget(m_follow);
    controls->addWidget(m_return);
    controls->addWidget(m_startStop);

    m_grid->setContentsMargins(10, 0, 6, 0);
    m_grid->setHorizontalSpacing(0);
    m_grid->setVerticalSpacing(0);

    connect(m_follow, &QAbstractButton::clicked, this, &FloatingBarHeader::followPressed);
    connect(m_return, &QAbstractButton::clicked, this, &FloatingBarHeader::returnPressed);
    connect(m_startStop, &QAbstractButton::clicked, this, &FloatingBarHeader::startStopPressed);
    connect(m_menuButton, &QToolButton::clicked, this, &FloatingBarHeader::menuPressed);

    // Full opacity matches the initial m_target of 1.0, so a first state that needs no fading
    // starts no animation.
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    m_fade->setDuration(180);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_opacity->setOpacity(value.toDouble()); });
    arrange();
}

// Each call replaces the whole state, so a field left out of `state` falls back to its default.
// The button texts must be set before arrange() at the end, because it measures them to decide
// whether one row is wide enough.
void FloatingBarHeader::present(const State& state) {
    m_state = state;
    const bool zh = state.chinese;
    m_status->setText(state.status);
    m_status->setToolTip(state.status);
    // Paused wins over running: a bar that is reviewing while captions still run shows blue, not
    // red.
    const QColor dot = state.paused    ? FloatingBarColours::blue()
                       : state.running ? FloatingBarColours::red()
                                       : FloatingBarColours::secondary();
    m_dot->setPixmap(dotPixmap(dot, devicePixelRatioF()));

    m_follow->setVisible(state.paused);
    m_follow->setContent(FloatingBarTexts::followLabel(zh), WorkspaceIcons::arrowDown,
                         FloatingBarColours::blue(), false);
    m_follow->setToolTip(zh ? QStringLiteral("回到最新") : QStringLiteral("Back to latest"));
    m_return->setContent(FloatingBarTexts::returnLabel(zh),
                         state.returnBlocked ? WorkspaceIcons::hourglass
                                             : WorkspaceIcons::openWindow,
                         FloatingBarColours::text(), false);
    m_return->setToolTip(zh ? QStringLiteral("返回主窗口（Esc）")
                            : QStringLiteral("Return to main window (Esc)"));
    m_return->setEnabled(!state.returnBlocked);
    m_startStop->setContent(FloatingBarTexts::startStopLabel(state.busy, state.running, zh),
                            state.running ? WorkspaceIcons::stop : WorkspaceIcons::play,
                            state.running ? FloatingBarColours::red() : FloatingBarColours::blue(),
                            true);
    m_startStop->setToolTip(
        state.running ? (zh ? QStringLiteral("停止转录") : QStringLiteral("Stop transcription"))
                      : (zh ? QStringLiteral("开始转录") : QStringLiteral("Start transcription")));
    m_startStop->setEnabled(!state.busy);
    m_menuButton->setToolTip(zh ? QStringLiteral("更多字幕操作")
                                : QStringLiteral("More caption actions"));
    m_handle->setAccessibleName(zh ? QStringLiteral("拖动字幕窗口")
                                   : QStringLiteral("Drag caption window"));

    // Faded only while captions run unattended.
    const double target = state.running && !state.hovering && !state.paused ? kFadedOpacity : 1.0;
    // Comparing with the target rather than the current opacity lets repeated calls during a fade
    // leave it running. When the target does change, the new fade starts from the opacity reached
    // so far: if the pointer enters at 0.86 on the way down to 0.72, the header rises from 0.86 to
    // 1.0 without a jump.
    if (target != m_target) {
        m_target = target;
        m_fade->stop();
        m_fade->setStartValue(m_opacity->opacity());
        m_fade->setEndValue(target);
        m_fade->start();
    }
    arrange();
}

// Called on every state change and resize, so it rebuilds the grid just when the outcome differs.
// The follow label counts towards the width while paused, the same condition under which present()
// shows that button.
void FloatingBarHeader::arrange() {
    const double statusWidth = QFontMetricsF(m_status->font()).horizontalAdvance(m_state.status);
    const bool stacked = FloatingBarTexts::stacked(
        width(), statusWidth, FloatingControlButton::labelWidth(m_return->text()),
        FloatingControlButton::labelWidth(m_startStop->text()),
        m_state.paused ? std::optional<double>(FloatingControlButton::labelWidth(m_follow->text()))
                       : std::nullopt);
    // An empty grid means the first call, which has to fill it even though m_stacked already holds
    // a matching value.
    if (stacked == m_stacked && m_grid->count() > 0) {
        return;
    }
    m_stacked = stacked;
    while (m_grid->count() > 0) {
        // This deletes the layout items alone; the widgets stay children of the header and are
        // added again below.
        delete m_grid->takeAt(0);
    }
    m_grid->addWidget(m_handle, 0, 0);
    // The dot's box is 19 wide around a dot of 7, so 6 pixels of halo lie on each side. Taking
    // these off gives spacers of 6 - 6 = 0 and 8 - 6 = 2, and the visible gaps from the dot's own
    // edge stay 6 and 8.
    m_grid->addItem(new QSpacerItem(6 - (kDotBox - kDot) / 2, 0), 0, 1);
    m_grid->addWidget(m_dot, 0, 2);
    m_grid->addItem(new QSpacerItem(8 - (kDotBox - kDot) / 2, 0), 0, 3);
    m_grid->addWidget(m_status, 0, 4);
    m_grid->setColumnStretch(4, 1);
    if (stacked) {
        m_grid->addWidget(m_menuButton, 0, 6);
        // The second row spans columns 0 to 6, so the controls can use the full width instead of
        // sharing the status column.
        m_grid->addWidget(m_controls, 1, 0, 1, 7, Qt::AlignRight);
    } else {
        m_grid->addWidget(m_controls, 0, 5);
        m_grid->addWidget(m_menuButton, 0, 6);
    }
}

void FloatingBarHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// A left press on the handle arms the drag and the first move with that button still down starts
// it; a press of another button disarms it. The press itself is passed on, and just the move that
// starts the drag is swallowed.
bool FloatingBarHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_handle) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_dragArmed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseMove && m_dragArmed &&
                   (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
            // One native move per press: the window manager follows the pointer from here.
            m_dragArmed = false;
            Q_EMIT dragStarted();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
