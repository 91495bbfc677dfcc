/*
 * Shows a message bar as a direct child of a top-level window and removes it when its timer runs
 * out. The object name marks the current bar, so show() can find and replace it without any list
 * of bars. The bar filters its window's events: a resize places it again and a palette change
 * restyles it.
 */
#include "app/widgets/SnackBar.h"

#include "app/design_system/CssColour.h"
#include "app/design_system/OrvantaTheme.h"
#include "app/design_system/OrvantaTokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace {

// Serves both as the key for current() and as the selector in the style sheet, so the two must
// stay the same.
const QString kName = QStringLiteral("orvanta-snack-bar");

} // namespace

SnackBar* SnackBar::current(QWidget* window) {
    return window ? window->findChild<SnackBar*>(kName, Qt::FindDirectChildrenOnly) : nullptr;
}

SnackBar* SnackBar::show(QWidget* window, const QString& text, std::chrono::milliseconds duration) {
    if (!window) {
        return nullptr;
    }
    // Callers may pass a widget deep inside the window; the bars are direct children of the
    // top-level one.
    window = window->window();
    if (SnackBar* previous = current(window)) {
        // deleteLater() leaves the old bar a child of the window until the event loop runs.
        // Without its name, current() can no longer find it in the meantime.
        previous->setObjectName(QString());
        previous->hide();
        previous->deleteLater();
    }
    auto* bar = new SnackBar(window, text, duration);
    // Qualified because the static show() overloads hide the one of QWidget.
    bar->QWidget::show();
    bar->raise();
    return bar;
}

SnackBar* SnackBar::show(QWidget* window, const QString& text, const QColor& background,
                         std::chrono::milliseconds duration) {
    SnackBar* bar = show(window, text, duration);
    if (bar) {
        bar->m_background = background;
        // The constructor has already styled the bar without this colour, so it has to be styled
        // again.
        bar->restyle();
    }
    return bar;
}

SnackBar::SnackBar(QWidget* window, const QString& text, std::chrono::milliseconds duration)
    : QFrame(window) {
    setObjectName(kName);
    restyle();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setText(text);
    layout->addWidget(m_label);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // Hidden at once, since the deletion waits for the event loop.
    connect(m_timer, &QTimer::timeout, this, [this] {
        hide();
        deleteLater();
    });
    m_timer->start(duration);
    window->installEventFilter(this);
    // Comes last, because the height depends on the label and its text.
    place();
}

void SnackBar::restyle() {
    // Inverse colours, as a snack bar stands out from the page.
    const OrvantaTokens tokens = OrvantaTokens::of(parentWidget());
    const QString sheet = QStringLiteral("#%1 { background: %2; border-radius: %3px; } "
                                         "#%1 QLabel { color: %4; }")
                              .arg(kName, cssColour(m_background.value_or(tokens.textPrimary)))
                              .arg(OrvantaTheme::kSnackBarRadius)
                              .arg(cssColour(m_background ? QColor(Qt::white) : tokens.background));
    // Every palette change of the window arrives here; only a new theme restyles.
    if (sheet != styleSheet()) {
        setStyleSheet(sheet);
    }
}

QString SnackBar::text() const {
    return m_label->text();
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        place();
    }
    // A theme change reaches the window as a palette change; a widget with its own style
    // sheet is left out of it.
    if (watched == parent() && event->type() == QEvent::PaletteChange) {
        restyle();
    }
    return QFrame::eventFilter(watched, event);
}

void SnackBar::place() {
    auto* window = parentWidget();
    if (!window) {
        return;
    }
    // Keeps 16 free on each side of a narrow window: at 400 wide the limit is 368, and x becomes
    // 16. Below 32 the inner maximum gives 0 instead of a negative width.
    const int width = std::min(OrvantaTheme::kSnackBarWidth, std::max(0, window->width() - 32));
    setFixedWidth(width);
    // Has to follow the fixed width and precede the move: the text wraps to that width, and the
    // resulting height decides how far up the bar sits.
    adjustSize();
    move((window->width() - width) / 2, window->height() - height() - 16);
}
