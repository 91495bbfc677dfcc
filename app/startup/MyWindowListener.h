#pragma once

#include "app/services/NativeApplicationLifecycle.h"
#include "toolkit/plugins/window_manager/WindowListener.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace toolkit {
class BinaryMessenger;
class WindowManager;
} // namespace toolkit

// Asks the host for a normal quit when the main window is closing; every other window event
// is ignored. Adds itself to the window manager's listeners and removes itself again.
class MyWindowListener final : public QObject, public toolkit::WindowListener {
    Q_OBJECT
public:
    static inline const QString kQuitUnavailableLine =
        QStringLiteral("Normal quit request unavailable; application remains open.");

    MyWindowListener(toolkit::WindowManager& windowManager, toolkit::BinaryMessenger& messenger,
                     std::chrono::milliseconds quitRequestTimeout =
                         NativeApplicationLifecycle::kRequestQuitTimeout,
                     QObject* parent = nullptr);
    ~MyWindowListener() override;
    MyWindowListener(const MyWindowListener&) = delete;
    MyWindowListener& operator=(const MyWindowListener&) = delete;

    void onWindowEvent(toolkit::WindowEvent event) override;

    // The quit request; a failure or time-out only prints kQuitUnavailableLine: whether the
    // application quits is the host's decision.
    QCoro::Task<void> onWindowClose();

private:
    toolkit::WindowManager& m_windowManager;
    toolkit::BinaryMessenger& m_messenger;
    std::chrono::milliseconds m_quitRequestTimeout;
};
