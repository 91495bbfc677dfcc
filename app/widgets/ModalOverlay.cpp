/*
 * Covers a window with a dimmed layer and a card, and delivers one int result through a future.
 * Callers fill content(), call open() and await closed(); finish() or the destructor completes the
 * future, and m_finished makes sure that happens once. An event filter on the window keeps the
 * layer at the window's size.
 */
#include "app/widgets/ModalOverlay.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcModalOverlay, "orvanta.app.ModalOverlay")

ModalOverlay::ModalOverlay(QWidget* window, bool dismissible, int cardWidth)
    : QWidget(window)
    , m_dismissible(dismissible) {
    // Lets the close() in finish() delete the overlay, so callers must not keep using the pointer
    // after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("modal-card"));
    m_card->setFixedWidth(cardWidth);
    m_card->setFrameShape(QFrame::StyledPanel);
    m_content = new QVBoxLayout(m_card);
    m_content->setContentsMargins(24, 20, 24, 20);
    m_content->setSpacing(12);
    outer->addWidget(m_card, 0, Qt::AlignCenter);
    // The window must not be null: it is used here, and as parentWidget() later for every resize.
    window->installEventFilter(this);
    setGeometry(window->rect());
}

ModalOverlay::~ModalOverlay() {
    // Reached unfinished when the window is destroyed with the route open; after finish() the flag
    // is already set and the promise is left alone.
    if (!std::exchange(m_finished, true)) {
        m_closed.setValue(0);
    }
}

void ModalOverlay::open() {
    setGeometry(parentWidget()->rect());
    raise();
    show();
    setFocus(Qt::OtherFocusReason);
    qCDebug(lcModalOverlay).noquote() << "opened" << objectName();
}

void ModalOverlay::finish(int result) {
    // The flag is set before anything else, so a nested or repeated call returns here and the
    // first result stands.
    if (std::exchange(m_finished, true)) {
        return;
    }
    hide();
    qCDebug(lcModalOverlay).noquote() << "closed" << objectName();
    m_closed.setValue(result);
    close();
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // A press that the card's children leave unhandled travels up to this widget too, so the
    // position is checked against the card before it counts as a click on the barrier.
    if (m_dismissible && !m_card->geometry().contains(event->position().toPoint())) {
        finish(0);
    }
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
    // Nothing reaches the window below while the route is open.
    event->accept();
    if (event->key() == Qt::Key_Escape && m_dismissible) {
        finish(0);
    }
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black at alpha 96 of 255, about 38 %, leaves the window visible underneath.
    painter.fillRect(rect(), QColor(0, 0, 0, 96));
    // The main window's own background is see-through (the floating caption bar needs it) and
    // the card would inherit that; it takes the theme's solid background instead.
    painter.fillRect(m_card->geometry(), QApplication::palette().color(QPalette::Window));
}
