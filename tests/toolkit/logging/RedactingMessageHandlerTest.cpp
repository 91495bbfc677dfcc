/*
 * Tests that registered secrets are replaced in Qt log lines before they reach the handler
 * installed earlier. A line goes from the logging macro to the redacting handler and on to
 * captureOutput, which keeps it under a mutex for the test to take. The handlers and the
 * registered secrets belong to the process and outlast a single test, so tests empty the kept
 * lines before they log their own.
 */
#include "toolkit/logging/RedactingMessageHandler.h"
#include "toolkit/logging/SecretRegistry.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>
#include <QThread>

namespace {

Q_LOGGING_CATEGORY(lcRedactionAuth, "orvanta.app.auth")
Q_LOGGING_CATEGORY(lcRedactionNetwork, "orvanta.app.network")
Q_LOGGING_CATEGORY(lcRedactionHost, "orvanta.host.capture")

// Stands for whatever handler was there before (Qt's own, or the host's): what it receives is
// what leaves the process. It stays installed to the end, so its lines are never destroyed:
// Qt and its threads still log while the process ends.
struct Output {
    QMutex mutex;
    QStringList lines;
};
Output& output() {
    static Output* const kept = new Output;
    return *kept;
}

void captureOutput(QtMsgType, const QMessageLogContext& context, const QString& message) {
    QMutexLocker lock(&output().mutex);
    output().lines.append(QString::fromUtf8(context.category ? context.category : "") +
                          QStringLiteral(": ") + message);
}

QStringList takeOutput() {
    QMutexLocker lock(&output().mutex);
    // Reading and emptying happen under one lock, so a line from another thread is either in this
    // batch or in the next, never lost.
    return std::exchange(output().lines, {});
}

class RedactingMessageHandlerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Every level of every category reaches the handlers, whatever the test environment says.
        QLoggingCategory::installFilter([](QLoggingCategory* category) {
            for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg}) {
                category->setEnabled(type, true);
            }
        });
        // Must come before install(), which has to find this handler in place to pass its lines on
        // to it.
        qInstallMessageHandler(&captureOutput);
        toolkit::RedactingMessageHandler::install();
        // A second installation (the library after the host) changes nothing.
        toolkit::RedactingMessageHandler::install();
    }
};

TEST_F(RedactingMessageHandlerTest, RegisteredSecretsLeaveNoLineOfAnyCategoryOrLevel) {
    const QString access = QStringLiteral("eyJhbGciOi.access-7f3a");
    const QString refresh = QStringLiteral("rt-91c0-refresh");
    // Full of regular expression signs, so it is found only if secrets are matched as plain text.
    const QString password = QStringLiteral("pa$$(w)ord.*");
    const QString code = QStringLiteral("4/0AX4XfWh-code");
    for (const QString& secret : {access, refresh, password, code}) {
        toolkit::registerSecret(secret);
    }
    // A secret that contains another is replaced whole.
    toolkit::registerSecret(QStringLiteral("rt-91c0"));
    // An empty text occurs at every position of every line, so registering it must have no effect.
    toolkit::registerSecret(QString());
    // Drops whatever was logged before, which would upset the exact count below.
    takeOutput();

    // The four-argument arg() fills all places in one pass, so a value is never searched for place
    // markers itself.
    const QString line = QStringLiteral("token=%1 refresh=%2 password=%3 code=%4")
                             .arg(access, refresh, password, code);
    qDebug().noquote() << line;
    qInfo().noquote() << line;
    qWarning().noquote() << line;
    qCritical().noquote() << line;
    using Category = const QLoggingCategory& (*)();
    for (const Category category : {&lcRedactionAuth, &lcRedactionNetwork, &lcRedactionHost}) {
        qCDebug(category).noquote() << line;
        qCInfo(category).noquote() << line;
        qCWarning(category) << line; // quoted
        qCCritical(category).noquote() << line;
    }
    qWarning("printf form %s", qUtf8Printable(access));
    QThread* worker = QThread::create([&] { qCWarning(lcRedactionNetwork).noquote() << line; });
    worker->start();
    worker->wait();
    delete worker;

    const QStringList output = takeOutput();
    // Four plain lines, four levels in each of three categories, the printf line and the worker's
    // line: 18.
    ASSERT_EQ(output.size(), 4 + 3 * 4 + 2);
    for (const QString& written : output) {
        SCOPED_TRACE(written.toStdString());
        for (const QString& secret : {access, refresh, password, code}) {
            EXPECT_FALSE(written.contains(secret));
        }
        EXPECT_FALSE(written.contains(QStringLiteral("rt-91c0")));
        EXPECT_TRUE(written.contains(toolkit::SecretRegistry::kReplacement));
    }
    // Replacing rt-91c0 before the longer secret would leave refresh=<redacted>-refresh, which
    // passes the checks above and is caught only by this exact comparison.
    EXPECT_TRUE(output.contains(QStringLiteral("orvanta.app.auth: token=<redacted> "
                                               "refresh=<redacted> password=<redacted> "
                                               "code=<redacted>")));
}

TEST_F(RedactingMessageHandlerTest, LinesWithoutSecretsPassUnchanged) {
    takeOutput();
    qCInfo(lcRedactionHost).noquote() << "capture started at 16000 Hz";
    EXPECT_EQ(takeOutput(),
              QStringList{QStringLiteral("orvanta.host.capture: capture started at 16000 Hz")});
}

} // namespace
