#include "host/MainWindow.h"
#include "host/AppDelegate.h"
#include "host/HostAppearance.h"
#include "host/platform/ApplicationControl.h"
#include "tests/support/CoroTest.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/channels/MethodChannel.h"
#include "toolkit/core/Errors.h"
#include "toolkit/embedding/EmbeddingView.h"
#include "toolkit/embedding/FrameworkErrorHook.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCborValue>
#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

class CountingControl : public ApplicationControl {
public:
    void exitNow() override { ++exits; }
    int exits = 0;
};

// What main() builds around the window, with the quit recorded instead of performed.
struct WindowHost {
    CountingControl control;
    AppDelegate delegate{control};
    toolkit::FrameworkErrorHook errorHook;
    std::vector<std::string> frameworkErrors;
    std::unique_ptr<MainWindow> window;

    explicit WindowHost(const QString& libraryPath)
        : window(std::make_unique<MainWindow>(delegate, errorHook, libraryPath)) {
        errorHook.setHandler([this](const toolkit::FrameworkErrorDetails& details) {
            frameworkErrors.push_back(
                (details.context + QStringLiteral(": ") + details.exception).toStdString());
        });
    }
};

// Whether anything answers `method` on `channel` on the host's side of the messenger.
std::string hostCallOutcome(MainWindow& window, const QString& channel, const QString& method) {
    toolkit::MethodChannel caller(window.hostMessenger(), channel);
    try {
        testsupport::runCoro(caller.invokeMethod(method, QCborValue(nullptr)));
        return "ok";
    } catch (const toolkit::MissingPluginError&) {
        return "missing";
    } catch (const toolkit::ChannelError& error) {
        return "error:" + error.code().toStdString();
    }
}

// Everything the library sent before this call has reached the host once its reply is back:
// each direction keeps one order for messages and replies together.
void drainMessenger(MainWindow& window) {
    for (int round = 0; round < 2; ++round) {
        bool answered = false;
        window.hostMessenger().send(QStringLiteral("test/round-trip"), QByteArray(),
                                    [&answered](std::optional<QByteArray>) { answered = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return answered; }));
    }
}

// An origin on loopback where nothing listens, so the library reaches no outside service.
QByteArray closedLoopbackOrigin() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return QByteArrayLiteral("http://127.0.0.1:9");
    }
    const quint16 port = probe.serverPort();
    probe.close();
    return QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(port);
}

} // namespace

TEST(MainWindow, ALibraryThatCannotStartFailsTheWiringAndLeavesNothingOfItRunning) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notALibrary = folder.filePath(QStringLiteral("libApp.so"));
    {
        QFile file(notALibrary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not a shared object\n");
    }
    struct Case {
        const char* name;
        QString path;
        const char* probeMode;
    };
    const Case cases[] = {
        {"missing file", folder.filePath(QStringLiteral("absent/libApp.so")), ""},
        {"not a library", notALibrary, ""},
        {"fails after filling the view", QStringLiteral(PROBE_APP_LIBRARY), "halfStart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHost host(c.path);
        host.window->setProperty("probeMode", QString::fromLatin1(c.probeMode));
        try {
            host.window->wire();
            ADD_FAILURE() << "wire() did not throw";
        } catch (const toolkit::StateError& error) {
            EXPECT_NE(QString::fromUtf8(error.what()).indexOf(c.path), -1) << error.what();
        }
        EXPECT_EQ(host.window->view().rootWidget(), nullptr);
        EXPECT_FALSE(host.window->isVisible());
        // Nothing the library set up answers any more, and nothing was asked to quit.
        EXPECT_EQ(hostCallOutcome(*host.window, QStringLiteral("probe/half-started"),
                                  QStringLiteral("ping")),
                  "missing");
        EXPECT_EQ(host.control.exits, 0);
        EXPECT_THROW(host.window->wire(), toolkit::StateError);
    }
}

TEST(MainWindow, HostChannelsAnswerTheCallsALibraryMakesFromItsEntryPoint) {
    WindowHost host{QStringLiteral(PROBE_APP_LIBRARY)};
    host.window->setProperty("probeMode", QStringLiteral("call"));
    host.window->wire();
    QWidget* root = host.window->view().rootWidget();
    ASSERT_NE(root, nullptr);
    const char* const methods[] = {"checkPermissions", "getSnapshot", "getCapabilities",
                                   "historySaved", "requestQuit"};
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return std::all_of(std::begin(methods), std::end(methods),
                           [&](const char* method) { return root->property(method).isValid(); });
    }));
    EXPECT_EQ(root->property("checkPermissions").toString().toStdString(), "ok");
    EXPECT_EQ(root->property("getSnapshot").toString().toStdString(), "ok");
    EXPECT_EQ(root->property("getCapabilities").toString().toStdString(), "ok");
    EXPECT_EQ(root->property("historySaved").toString().toStdString(), "error:INVALID_REVISION");
    EXPECT_EQ(root->property("requestQuit").toString().toStdString(), "ok");
    // The window paints the host's dark background under the library's content, and the
    // library's widgets keep the application's window colour.
    QWidget* content = host.window->centralWidget();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Window));
    content->hide();
    EXPECT_EQ(host.window->grab().toImage().pixelColor(4, 4).name(),
              host::HostAppearance::darkBackground().name());
    content->show();
    // The probe has no prepareToQuit handler: its own quit request is refused.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !host.delegate.quitPending(); }));
    drainMessenger(*host.window);
    EXPECT_EQ(host.control.exits, 0);
}

TEST(MainWindow, WithTheRealLibraryCloseOnlyAsksTheDelegateOnceAndTeardownIsClean) {
    qputenv("ORVANTA_SERVICE_ORIGIN", closedLoopbackOrigin());
    qputenv("ORVANTA_WEB_ORIGIN", closedLoopbackOrigin());
    WindowHost host{QStringLiteral(APP_LIBRARY)};
    host.window->wire();
    ASSERT_NE(host.window->view().rootWidget(), nullptr);
    // The library's ready callback shows the window at its own size.
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.window->isVisible(); }));
    EXPECT_EQ(host.window->size(), QSize(MainWindow::kInitialWidth, MainWindow::kInitialHeight));

    // The library, idle, agrees once the host acknowledged its saved history.
    EXPECT_FALSE(host.window->close());
    EXPECT_TRUE(host.window->isVisible());
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.control.exits == 1; }));
    drainMessenger(*host.window);
    EXPECT_TRUE(host.window->isVisible());
    EXPECT_EQ(host.control.exits, 1);

    // Torn down while the library runs: nothing of it may fail or outlive the window.
    host.window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.frameworkErrors.empty()) << host.frameworkErrors.front();
}
