#include "host/MainWindow.h"

#include "host/AppDelegate.h"
#include "host/ChannelPluginRegistration.h"
#include "host/HostAppearance.h"
#include "host/HostChannelWiring.h"
#include "host/HostLog.h"
#include "toolkit/core/Errors.h"
#include "toolkit/embedding/EmbeddingContext.h"
#include "toolkit/embedding/EmbeddingView.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>

MainWindow::MainWindow(AppDelegate& delegate, toolkit::FrameworkErrorHook& errorHook,
                       QString appLibraryPath, QWidget* parent)
    : QMainWindow(parent)
    , m_delegate(delegate)
    , m_errorHook(errorHook)
    , m_loader(std::move(appLibraryPath)) {
    setWindowTitle(QStringLiteral("Orvanta"));
    resize(kInitialWidth, kInitialHeight);

    auto* quit = new QAction(this);
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, &m_delegate, &AppDelegate::requestTermination);
    addAction(quit);
}

MainWindow::~MainWindow() {
    // Members go before the QWidget base deletes the children; the library's root must go
    // first, since its teardown still talks to the messenger and the plug-ins.
    delete m_view;
}

void MainWindow::wire() {
    if (m_wired) {
        throw toolkit::StateError(QStringLiteral("The main window is wired already"));
    }
    m_wired = true;
    qCInfo(host::log::mainWindow) << "MainWindow: Wiring";

    // The view becomes the content; the frame stays what it was.
    const QRect frame = geometry();
    m_view = new toolkit::EmbeddingView(this);
    setCentralWidget(m_view);
    setGeometry(frame);

    RegisterChannelPlugins(m_plugins, *this);
    wireHostChannels();
    configureWindowAppearance();

    m_context = std::make_unique<toolkit::EmbeddingContext>(m_messengers.appSide(), m_plugins,
                                                            *m_view, m_errorHook);
    qCInfo(host::log::mainWindow).noquote()
        << QStringLiteral("MainWindow: Starting ") + m_loader.path();
    try {
        m_loader.start(*m_context);
    } catch (...) {
        // A library that reports a failed start keeps nothing running in the window: its
        // root, and with it every handler the root owns, goes now.
        m_view->setRootWidget(nullptr);
        throw;
    }
}

void MainWindow::wireHostChannels() {
    // Every host channel is wired here, before the library starts: capture, update,
    // identity and lifecycle channels, the safety gate and the delegate's quit hook.
    const QString infoPath =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/orvanta/Info.json");
    m_hostChannels = host::wireHostChannels(
        m_messengers.hostSide(), host::HostPlatform::linuxDefaults(infoPath), &m_delegate);
}

void MainWindow::configureWindowAppearance() {
    host::HostAppearance::applyDarkBackground(*this);
}

void MainWindow::raiseToFront() {
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window stays; whether the application ends is the termination check's decision.
    event->ignore();
    m_delegate.requestTermination();
}
