/*
 * Tests loading an application library and starting it inside a host, along with the view and the
 * error hook it is given. The loader opens the library, finds its entry point and calls it with
 * the context; the test library then puts its root widget into the view and sends a greeting
 * through the messenger. The failures tried here come out as a StateError whose text is checked.
 */
#include "tests/support/CoroTest.h"
#include "toolkit/channels/InProcessMessengerPair.h"
#include "toolkit/core/Errors.h"
#include "toolkit/embedding/AppLibraryLoader.h"
#include "toolkit/embedding/EmbeddingContext.h"
#include "toolkit/embedding/EmbeddingView.h"
#include "toolkit/embedding/FrameworkErrorHook.h"
#include "toolkit/plugins/PluginRegistry.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

namespace {

// Members are built in this order and destroyed in reverse, so context has to stay last: it is
// made from the four above it and goes before them.
struct Host {
    toolkit::InProcessMessengerPair messengers;
    toolkit::PluginRegistry plugins;
    toolkit::EmbeddingView view;
    toolkit::FrameworkErrorHook errorHook;
    toolkit::EmbeddingContext context{messengers.appSide(), plugins, view, errorHook};
};

// Gives the text of the StateError, or an empty string if the library started, which then fails
// the caller's search for the message.
std::string startFailure(const QString& path, Host& host) {
    toolkit::AppLibraryLoader loader(path);
    try {
        loader.start(host.context);
    } catch (const toolkit::StateError& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(AppLibraryLoader, StartsTheLibraryThroughItsEntryPoint) {
    Host host;
    QByteArray greeting;
    // Registered before the start because the library sends its greeting from within the entry
    // point.
    host.messengers.hostSide().setMessageHandler(
        QStringLiteral("test/started"),
        [&](const QByteArray& message, toolkit::BinaryMessenger::BinaryReply) {
            greeting = message;
        });

    toolkit::AppLibraryLoader loader(QStringLiteral(TEST_APP_LIBRARY));
    loader.start(host.context);

    ASSERT_NE(host.view.rootWidget(), nullptr);
    EXPECT_EQ(host.view.rootWidget()->objectName(), QStringLiteral("test-app-root"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !greeting.isEmpty(); }));
    EXPECT_EQ(greeting, QByteArrayLiteral("hello"));
}

TEST(AppLibraryLoader, FailuresNameTheFileAndTheCause) {
    Host host;
    const std::string missing = startFailure(QStringLiteral("/nonexistent/libApp.so"), host);
    EXPECT_NE(missing.find("Cannot load the application library /nonexistent/libApp.so"),
              std::string::npos)
        << missing;

    const std::string noEntry = startFailure(QStringLiteral(TEST_NO_ENTRY_LIBRARY), host);
    EXPECT_NE(noEntry.find("has no entry point orvanta_app_main"), std::string::npos) << noEntry;

    // The test library reads this property and returns 3 before it makes a widget, hence the
    // status in the message and the null root below.
    host.view.setProperty("refuseStart", true);
    const std::string refused = startFailure(QStringLiteral(TEST_APP_LIBRARY), host);
    EXPECT_NE(refused.find("failed to start (status 3)"), std::string::npos) << refused;
    EXPECT_EQ(host.view.rootWidget(), nullptr);
}

TEST(AppLibraryLoader, DefaultPathIsTheLibFolderBesideTheProgramFolder) {
    const QString path = toolkit::AppLibraryLoader::defaultPath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/lib/libApp.so"))) << path.toStdString();
    EXPECT_FALSE(path.contains(QStringLiteral(".."))) << path.toStdString();
}

TEST(EmbeddingView, ANewRootReplacesAndDeletesTheOldOne) {
    toolkit::EmbeddingView view;
    QPointer<QWidget> first = new QLabel;
    view.setRootWidget(first);
    EXPECT_EQ(first->parentWidget(), &view);
    auto* second = new QLabel;
    view.setRootWidget(second);
    // The pointer clears itself when the label is deleted. No event loop runs in between, so the
    // old root has to be gone by the time setRootWidget returns.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(view.rootWidget(), second);
}

TEST(FrameworkErrorHook, ReportsReachTheHandlerAndAFailingHandlerIsContained) {
    toolkit::FrameworkErrorHook hook;
    std::vector<toolkit::FrameworkErrorDetails> seen;
    hook.setHandler(
        [&](const toolkit::FrameworkErrorDetails& details) { seen.push_back(details); });
    hook.reportException(std::make_exception_ptr(std::runtime_error("boom")),
                         QStringLiteral("while testing"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].exception, QStringLiteral("boom"));
    EXPECT_EQ(seen[0].context, QStringLiteral("while testing"));

    hook.setHandler([](const toolkit::FrameworkErrorDetails&) { throw std::logic_error("bad"); });
    EXPECT_NO_THROW(hook.report({QStringLiteral("x"), QStringLiteral("y")}));
}
