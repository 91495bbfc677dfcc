/*
 * Tests a scoped collector of Qt log lines, which takes over the process-wide message handler when
 * made and puts the previous one back when destroyed. Captures therefore nest like a stack, and
 * only the innermost receives lines.
 */
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QThread>

namespace {

Q_LOGGING_CATEGORY(lcCaptureKept, "orvanta.test.kept")
Q_LOGGING_CATEGORY(lcCaptureOther, "orvanta.test.other")

// The handler installed now, left installed.
QtMessageHandler installedHandler() {
    // Qt hands out the current handler only as the return value of installing another, so it is
    // swapped for the default and put straight back. Lines logged in between go to the default
    // handler.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(current);
    return current;
}

QStringList s_outside;
void outsideHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
    s_outside.append(message);
}

bool keptOnly(const QString& category) {
    return category == QLatin1String("orvanta.test.kept");
}

} // namespace

TEST(LogCapture, KeepsItsLinesFromAnyThreadAndPutsTheHandlerBeforeItBack) {
    s_outside.clear();
    const QtMessageHandler before = qInstallMessageHandler(&outsideHandler);
    {
        const testsupport::LogCapture capture(&keptOnly);
        qCWarning(lcCaptureKept) << "first";
        qCWarning(lcCaptureOther) << "left out";
        QThread* thread = QThread::create([] { qCWarning(lcCaptureKept) << "from a thread"; });
        thread->start();
        // Waiting here makes the thread's line certain to be in before the list is read, and to
        // come second.
        thread->wait();
        delete thread;
        EXPECT_EQ(capture.messages(),
                  QStringList({QStringLiteral("first"), QStringLiteral("from a thread")}));
        ASSERT_EQ(capture.lines().size(), 2u);
        EXPECT_EQ(capture.lines()[0].category, QStringLiteral("orvanta.test.kept"));
        EXPECT_EQ(capture.lines()[0].type, QtWarningMsg);
        // The line the filter rejects is dropped, not passed on to the handler from before.
        EXPECT_TRUE(s_outside.isEmpty());
    }
    EXPECT_EQ(installedHandler(), &outsideHandler);
    qCWarning(lcCaptureKept) << "after";
    EXPECT_EQ(s_outside, QStringList({QStringLiteral("after")}));
    qInstallMessageHandler(before);
}

TEST(LogCapture, AnInnerCaptureCollectsWhileItLivesAndTheOuterOneResumes) {
    const QtMessageHandler before = installedHandler();
    {
        const testsupport::LogCapture outer;
        qCWarning(lcCaptureKept) << "one";
        {
            const testsupport::LogCapture inner(&keptOnly);
            qCWarning(lcCaptureKept) << "two";
            EXPECT_EQ(inner.messages(), QStringList({QStringLiteral("two")}));
        }
        qCWarning(lcCaptureKept) << "three";
        EXPECT_EQ(outer.messages(), QStringList({QStringLiteral("one"), QStringLiteral("three")}));
    }
    EXPECT_EQ(installedHandler(), before);
}
