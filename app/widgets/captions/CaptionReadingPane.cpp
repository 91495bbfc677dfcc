/*
 * Shows one caption text in a height trimmed to whole lines and scrolls it to the end as it grows.
 * New text, a resize or a changed scroll range asks for a follow; the request is throttled by a
 * timer, queued for the event loop, and ends in a jump to the bottom. Scrolling far enough up or
 * starting a selection switches to reviewing, which blocks each of these stages. Since the state
 * can change between stages, every stage checks it again.
 */
#include "app/widgets/captions/CaptionReadingPane.h"

#include "app/widgets/captions/CaptionLayout.h"
#include "app/widgets/captions/CaptionText.h"
#include "app/widgets/captions/TextScale.h"

#include <QEvent>
#include <QScrollBar>

namespace {
// Right padding for the scroll bar (12), the cursor (2) and one spare pixel.
constexpr int kTextInset = 15;
// Above and below the text this makes the 8 that CaptionLayout::paneHeight adds to the lines;
// change both together.
constexpr int kVerticalPadding = 4;
} // namespace

CaptionReadingPane::CaptionReadingPane(const QString& textKey, QWidget* parent)
    : QWidget(parent)
    , m_text(new CaptionText(this)) {
    m_text->setObjectName(textKey);
    m_text->verticalScrollBar()->setObjectName(textKey + QStringLiteral("-scroll"));
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text->setLineWrapMode(QTextEdit::FixedPixelWidth);
    m_text->setConsumesWheel(true);
    m_followTimer.setSingleShot(true);
    connect(&m_followTimer, &QTimer::timeout, this, &CaptionReadingPane::queueFollow);
    QScrollBar* bar = m_text->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, &CaptionReadingPane::requestFollow);
    connect(bar, &QScrollBar::actionTriggered, this, &CaptionReadingPane::onUserScroll);
    connect(m_text, &CaptionText::selectionStarted, this, &CaptionReadingPane::review);
    requestFollow();
}

void CaptionReadingPane::setStyle(const CaptionTextStyle& style) {
    // Kept so that a screen change can apply the style again at the new text scale.
    m_style = style;
    m_text->setStyle(style, TextScale::of(this));
    relayout();
}

void CaptionReadingPane::setText(const QString& text) {
    if (text == m_text->caption()) {
        return;
    }
    m_text->setCaption(text);
    relayout();
    requestFollow();
}

QString CaptionReadingPane::text() const {
    return m_text->caption();
}

void CaptionReadingPane::setFollow(bool follow) {
    // While reviewing, m_follow stays true, so setFollow(true) alone returns here; the owner must
    // pass false first and then true.
    if (follow == m_follow) {
        return;
    }
    if (follow) {
        // The owner asked for the latest caption: reviewing ends here and only here.
        m_reviewing = false;
    }
    m_follow = follow;
    requestFollow();
}

void CaptionReadingPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
    requestFollow();
}

void CaptionReadingPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ScreenChangeInternal) {
        m_text->setStyle(m_style, TextScale::of(this));
        relayout();
    }
}

// Sets the wrap width before reading the text height and line tops, which depend on it.
void CaptionReadingPane::relayout() {
    const int textWidth = std::max(1, width() - kTextInset);
    m_text->setWrapWidth(textWidth);
    const double textHeight = m_text->layoutHeight(textWidth);
    const double height = CaptionLayout::paneHeight(this->height(), textHeight, m_text->lineTops(),
                                                    m_text->lineHeight());
    // Rounded down so the pane does not pass the height it was given.
    m_paneHeight = static_cast<int>(std::floor(height));
    // The view spans the full width although its text wraps 15 px earlier, which leaves the scroll
    // bar its room. A pane height of 92 leaves 84 for the view, three lines of 28.
    m_text->setGeometry(0, kVerticalPadding, width(),
                        std::max(0, m_paneHeight - 2 * kVerticalPadding));
}

void CaptionReadingPane::requestFollow() {
    if (m_followQueued || !m_follow || m_reviewing) {
        return;
    }
    // Before the first jump the clock is invalid and the interval counts as over, so that jump
    // does not wait.
    const qint64 elapsed = m_sinceFollow.isValid() ? m_sinceFollow.elapsed() : m_followInterval;
    if (elapsed > m_followInterval - 1) {
        // A jump 40 ms ago with a 150 ms interval starts the timer for 110 ms. A running timer is
        // not restarted, so a steady stream of text cannot keep putting the jump off.
        queueFollow();
    } else if (!m_followTimer.isActive()) {
        m_followTimer.start(static_cast<int>(m_followInterval - elapsed));
    }
}

void CaptionReadingPane::queueFollow() {
    // The timer can fire after following has stopped or a jump is already queued.
    if (m_followQueued || !m_follow || m_reviewing) {
        return;
    }
    m_followQueued = true;
    // After the layout of this turn has settled, like a jump after the next frame.
    QTimer::singleShot(0, this, &CaptionReadingPane::jumpAfterFrame);
}

void CaptionReadingPane::jumpAfterFrame() {
    // Cleared before the checks, so a dropped jump does not block later requests.
    m_followQueued = false;
    if (!m_follow || m_reviewing) {
        return;
    }
    QScrollBar* bar = m_text->verticalScrollBar();
    // Already at the bottom, nothing moves and the interval does not start again.
    if (bar->maximum() - bar->value() >= 1) {
        m_jumping = true;
        bar->setValue(bar->maximum());
        m_jumping = false;
        m_sinceFollow.start();
        ++m_jumps;
    }
}

void CaptionReadingPane::onUserScroll(int) {
    if (m_jumping) {
        return;
    }
    // With a maximum of 500, position 480 is 20 px from the end and keeps following; 470 is 30 px
    // away and starts a review.
    const QScrollBar* bar = m_text->verticalScrollBar();
    // The slider already stands where the user's action puts it.
    if (std::max(0, bar->maximum() - bar->sliderPosition()) > kReviewDistance) {
        review();
    }
}

void CaptionReadingPane::review() {
    if (!m_follow || m_reviewing) {
        return;
    }
    // Set before the signal, so a slot calling back sees the new state and later scrolls do not
    // report again.
    m_reviewing = true;
    Q_EMIT reviewStarted();
}
