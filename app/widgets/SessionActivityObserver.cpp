/*
 * Calls the report function when the user does something while signed in. An event filter on the
 * application picks out key and mouse presses that reach this widget's own window, and a state
 * handler picks out the return to the foreground. Both lead to activity(), the one place where the
 * sign-in status is tested.
 */
#include "app/widgets/SessionActivityObserver.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWindow>

SessionActivityObserver::SessionActivityObserver(std::function<AuthStatus()> status,
                                                 std::function<void()> report, QWidget* child,
                                                 QWidget* parent)
    : QWidget(parent)
    , m_status(std::move(status))
    , m_report(std::move(report))
    , m_child(child) {
    setObjectName(QStringLiteral("session-activity-observer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // Every input event reaches the window first, once, before it goes to (and up through)
    // the widgets; watching the window counts each event once.
    QCoreApplication::instance()->installEventFilter(this);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                &SessionActivityObserver::applicationStateChanged);
    }
}

SessionActivityObserver::~SessionActivityObserver() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool SessionActivityObserver::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The filter sees the events of the whole application, so the cheap test of the type comes
    // first.
    if ((type != QEvent::KeyPress && type != QEvent::MouseButtonPress) ||
        !watched->isWindowType()) {
        return false;
    }
    // Asked for at each press, because there is no native window until the widget's window has
    // been created. Presses in other windows, such as separate dialogs, do not match it.
    const QWindow* ours = window()->windowHandle();
    if (!ours || watched != ours) {
        return false;
    }
    // The mouse test comes first so that the cast is reached only by key presses.
    if (type == QEvent::MouseButtonPress || !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        activity();
    }
    return false;
}

void SessionActivityObserver::applicationStateChanged(Qt::ApplicationState state) {
    // The first report only fills m_lastState: an opening Active counts as nothing, while Inactive
    // followed by Active counts once.
    if (state == Qt::ApplicationActive && m_lastState && *m_lastState != Qt::ApplicationActive) {
        activity();
    }
    m_lastState = state;
}

void SessionActivityObserver::activity() {
    // The status is asked for at the moment of the activity, so a sign-out takes effect with the
    // next press.
    if (m_status() == AuthStatus::authenticated) {
        m_report();
    }
}
