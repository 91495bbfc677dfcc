#pragma once

#include "toolkit/channels/InProcessMessengerPair.h"
#include "toolkit/embedding/AppLibraryLoader.h"
#include "toolkit/embedding/EmbeddingView.h"
#include "toolkit/plugins/PluginRegistry.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class AppDelegate;

namespace host {
class HostChannels;
} // namespace host

namespace toolkit {
class EmbeddingContext;
class FrameworkErrorHook;
} // namespace toolkit

// The one main window. wire() sets the host up in one step on the main thread: the
// embedding view becomes the content, the plug-ins are registered, the host's channels are
// wired, and only then is the library started, so every host handler exists before the
// library's first message. Closing the window never closes it: it asks the delegate to quit.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 900;
    static constexpr int kInitialHeight = 680;

    MainWindow(AppDelegate& delegate, toolkit::FrameworkErrorHook& errorHook,
               QString appLibraryPath = toolkit::AppLibraryLoader::defaultPath(),
               QWidget* parent = nullptr);
    // Tears the library's root down first, while the messenger and the plug-ins still live.
    ~MainWindow() override;

    // Throws StateError when the library cannot be loaded or started; whatever the library
    // put into the view by then is gone.
    void wire();

    // The window's own look: the dark background under the library's content.
    void configureWindowAppearance();

    // Brings the window to the front (a second launch asked for it).
    void raiseToFront();

    toolkit::EmbeddingView& view() const { return *m_view; }
    toolkit::PluginRegistry& plugins() { return m_plugins; }
    toolkit::BinaryMessenger& hostMessenger() { return m_messengers.hostSide(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The host's own channels on the host side of the messenger.
    void wireHostChannels();

    AppDelegate& m_delegate;
    toolkit::FrameworkErrorHook& m_errorHook;
    toolkit::InProcessMessengerPair m_messengers;
    toolkit::PluginRegistry m_plugins;
    // The gate, identity and capture channels; they live as long as the window.
    std::unique_ptr<host::HostChannels> m_hostChannels;
    toolkit::AppLibraryLoader m_loader;
    std::unique_ptr<toolkit::EmbeddingContext> m_context;
    QPointer<toolkit::EmbeddingView> m_view;
    bool m_wired = false;
};
