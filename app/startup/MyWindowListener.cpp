/*
 * Turns the window manager's close event into an asynchronous quit request to the host, listening
 * from construction to destruction.
 */
#include "app/startup/MyWindowListener.h"

#include "app/core/AppLogging.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/plugins/window_manager/WindowManager.h"

MyWindowListener::MyWindowListener(toolkit::WindowManager& windowManager,
                                   toolkit::BinaryMessenger& messenger,
                                   std::chrono::milliseconds quitRequestTimeout, QObject* parent)
    : QObject(parent)
    , m_windowManager(windowManager)
    , m_messenger(messenger)
    , m_quitRequestTimeout(quitRequestTimeout) {
    // The manager is held by reference and used again in the destructor, so it must outlive this
    // listener.
    m_windowManager.addListener(this);
}

MyWindowListener::~MyWindowListener() {
    m_windowManager.removeListener(this);
}

void MyWindowListener::onWindowEvent(toolkit::WindowEvent event) {
    if (event == toolkit::WindowEvent::close) {
        // This handler cannot await, so the task goes to a SharedFuture whose result is dropped.
        // No error is lost, because onWindowClose catches everything the request throws.
        toolkit::SharedFuture<void>::fromTask(onWindowClose());
    }
}

QCoro::Task<void> MyWindowListener::onWindowClose() {
    // Nothing of this object is used after the wait: the listener may be gone by then.
    toolkit::BinaryMessenger& messenger = m_messenger;
    const auto timeout = m_quitRequestTimeout;
    try {
        co_await NativeApplicationLifecycle::requestNormalQuit(messenger, timeout);
    } catch (...) {
        // Printed in release builds too.
        qCInfo(lcAppStartup).noquote() << kQuitUnavailableLine;
    }
}
