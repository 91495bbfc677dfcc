#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

// One QApplication for every test program, so widgets, timers and sockets all work.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Keep tests away from the user's real data, preferences and keychain folders.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("orvanta-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("orvanta-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // What was left to deleteLater (network managers with their threads among them) goes
    // before the application does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
