/*
 * Checks how the diagnostics client turns a host's reply, error or silence into a snapshot or a
 * failure code. Client and host end sit on the two sides of an in-process messenger pair, and each
 * step installs a handler that plays one kind of host behaviour before the client is asked again.
 */
#include "app/services/CaptureDiagnosticsService.h"
#include "app/services/CaptureDiagnosticsFailure.h"
#include "tests/app/services/capture_diagnostics/CaptureSnapshotSample.h"
#include "tests/support/CoroTest.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/channels/InProcessMessengerPair.h"
#include "toolkit/channels/MethodChannel.h"
#include "toolkit/core/Errors.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testsupport::runCoro;

// The library's read against a host end played by the test.
class CaptureDiagnosticsServiceTest : public ::testing::Test {
protected:
    // Replaces the handler set before, so one test can walk through several host behaviours with
    // the same client.
    void answer(std::function<QCoro::Task<QCborValue>(toolkit::MethodCall)> handler) {
        host.setMethodCallHandler(std::move(handler));
    }

    // The 5 s limit lies well above the client's own 300 ms bound, so a silent host shows up as
    // the client's TIMEOUT. A read that succeeds yields a marker text that matches no expected
    // code.
    QString failureCode() {
        try {
            runCoro(client.getCaptureDiagnostics(), 5s);
        } catch (const CaptureDiagnosticsFailure& failure) {
            return failure.code();
        }
        return QStringLiteral("<no failure>");
    }

    // The pair comes first because members are built in declaration order and both the channel and
    // the client are made from its ends.
    toolkit::InProcessMessengerPair pair;
    toolkit::MethodChannel host{pair.hostSide(), CaptureDiagnosticsService::kChannelName};
    CaptureDiagnosticsService client{pair.appSide(), 300ms};
};

TEST_F(CaptureDiagnosticsServiceTest, ReadsAValidSnapshot) {
    answer([](toolkit::MethodCall call) -> QCoro::Task<QCborValue> {
        EXPECT_EQ(call.method, QStringLiteral("getSnapshot"));
        co_return QCborValue(healthySnapshotMap());
    });
    const auto snapshot = runCoro(client.getCaptureDiagnostics());
    EXPECT_EQ(snapshot.version, QStringLiteral("1.4.0"));
    EXPECT_EQ(snapshot.build, 114);
}

TEST_F(CaptureDiagnosticsServiceTest, FailuresCarryTheClientCodes) {
    // No handler is installed yet, which is what produces this code.
    EXPECT_EQ(failureCode(), QStringLiteral("ENGINE_NOT_LINKED"));

    toolkit::Promise<QCborValue> never;
    answer([never](toolkit::MethodCall) -> QCoro::Task<QCborValue> {
        co_return co_await never.future();
    });
    EXPECT_EQ(failureCode(), QStringLiteral("TIMEOUT"));
    // The late answer is dropped; letting it come ends the host's side of the call.
    never.setValue(QCborValue(healthySnapshotMap()));
    // The turns let the suspended handler resume and its reply pass before the next handler takes
    // its place.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
    }

    answer([](toolkit::MethodCall) -> QCoro::Task<QCborValue> {
        throw toolkit::ChannelError(QStringLiteral("DISK_FULL"));
        // Never reached, but a co_return makes the lambda a coroutine, so the throw travels
        // through the task.
        co_return QCborValue();
    });
    EXPECT_EQ(failureCode(), QStringLiteral("DISK_FULL"));
    answer([](toolkit::MethodCall) -> QCoro::Task<QCborValue> {
        throw toolkit::ChannelError(QStringLiteral("SOMETHING_ELSE"));
        co_return QCborValue();
    });
    // DISK_FULL kept its own code, while this unfamiliar one is folded into a general code.
    EXPECT_EQ(failureCode(), QStringLiteral("NATIVE_OPERATION_FAILED"));

    for (QCborValue reply : {QCborValue(QStringLiteral("snapshot")), QCborValue(42)}) {
        answer([reply](toolkit::MethodCall) -> QCoro::Task<QCborValue> { co_return reply; });
        EXPECT_EQ(failureCode(), QStringLiteral("INVALID_NATIVE_RESPONSE"));
    }
    QCborMap buildZero = healthySnapshotMap();
    buildZero.insert(QStringLiteral("build"), 0);
    QCborMap numberKeys = healthySnapshotMap();
    QCborMap failure = failureMap(QStringLiteral("TIMEOUT"));
    // A number as key, placed one level down in the failure map, so nested maps are checked too.
    failure.insert(7, QStringLiteral("x"));
    numberKeys.insert(QStringLiteral("lastCaptureFailure"), failure);
    for (const QCborMap& map : {buildZero, numberKeys}) {
        answer(
            [map](toolkit::MethodCall) -> QCoro::Task<QCborValue> { co_return QCborValue(map); });
        EXPECT_EQ(failureCode(), QStringLiteral("INVALID_NATIVE_RESPONSE"));
    }

    // The last handler is still installed, so the code comes from the disposal and not from a
    // missing host.
    client.dispose();
    EXPECT_EQ(failureCode(), QStringLiteral("CANCELLED"));
}

} // namespace
