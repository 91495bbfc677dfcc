/*
 * Builds the host's channels over fakes and talks to them from the other end of an in-process
 * messenger, so that a test can make a call and compare its whole outcome as one value. The
 * constructor gives the fakes to the host and keeps raw pointers to them, through which a test
 * arranges failures and reads back what was requested. A call goes out through send, which leaves
 * it in flight, and settle turns its result or exception into a Reply.
 */
#pragma once

#include "host/AppIdentityChannel.h"
#include "host/HostChannelWiring.h"
#include "host/NativeUpdateSafetyGate.h"
#include "host/ScreenCaptureChannel.h"
#include "tests/host/fakes/FakeCaptureBackend.h"
#include "tests/host/fakes/FakeCapturePermissions.h"
#include "tests/host/fakes/FakeCodeIdentityProvider.h"
#include "tests/host/fakes/FakeFileSystemProbe.h"
#include "tests/support/CoroTest.h"
#include "toolkit/channels/EventChannel.h"
#include "toolkit/channels/InProcessMessengerPair.h"
#include "toolkit/channels/MethodChannel.h"
#include "toolkit/core/Errors.h"

#include <QCborArray>
#include <QCborMap>

namespace hosttest {

// What came back over a channel: a value, an error (code, message) or not-implemented.
struct Reply {
    // Set only on success. A successful null still counts as a value, so ok(QCborValue(nullptr))
    // never equals an error or a missing method.
    std::optional<QCborValue> value;
    QString code;
    // An absent message and an empty one compare as different, so expecting an error with no
    // message also checks that none was sent.
    std::optional<QString> message;
    bool notImplemented = false;

    static Reply ok(QCborValue value) { return Reply{std::move(value), {}, {}, false}; }
    static Reply error(QString code, std::optional<QString> message = std::nullopt) {
        return Reply{std::nullopt, std::move(code), std::move(message), false};
    }
    static Reply missing() { return Reply{std::nullopt, {}, {}, true}; }
    bool operator==(const Reply& other) const {
        return value == other.value && code == other.code && message == other.message &&
               notImplemented == other.notImplemented;
    }
};

// GoogleTest picks this operator up to print both replies when a comparison fails.
inline std::ostream& operator<<(std::ostream& out, const Reply& reply) {
    if (reply.value) {
        return out << "value " << reply.value->toDiagnosticNotation().toStdString();
    }
    if (reply.notImplemented) {
        return out << "not implemented";
    }
    return out << "error " << reply.code.toStdString() << " "
               << reply.message.value_or(QStringLiteral("<none>")).toStdString();
}

// The host's channels wired exactly as the main window wires them, over fakes, with the
// library's end of the messenger played by the test.
struct ChannelHarness {
    toolkit::InProcessMessengerPair pair;
    // This pointer and the three after it are borrowed: the constructor moves the fakes into the
    // platform that the host takes over.
    FakeCaptureBackend* backend = nullptr;
    FakeCapturePermissions* permissions = nullptr;
    FakeCodeIdentityProvider* identity = nullptr;
    FakeFileSystemProbe* files = nullptr;
    // Members are destroyed in reverse order, so the host goes after the three channels below and
    // before the messenger pair it was wired to.
    std::unique_ptr<host::HostChannels> host;
    toolkit::MethodChannel capture{pair.appSide(), host::ScreenCaptureChannel::kMethodChannelName};
    toolkit::MethodChannel diagnostics{pair.appSide(), host::AppIdentityChannel::kChannelName};
    toolkit::EventChannel audio{pair.appSide(), host::ScreenCaptureChannel::kEventChannelName};

    explicit ChannelHarness(std::function<void(host::HostPlatform&)> adjust = {},
                            AppDelegate* delegate = nullptr) {
        host::HostPlatform platform;
        auto fakeBackend = std::make_unique<FakeCaptureBackend>();
        // The address has to be taken before the move, which leaves the local pointer null. The
        // other fakes follow the same order.
        backend = fakeBackend.get();
        platform.captureBackend = std::move(fakeBackend);
        auto fakePermissions = std::make_unique<FakeCapturePermissions>();
        permissions = fakePermissions.get();
        platform.permissions = std::move(fakePermissions);
        auto fakeIdentity = std::make_unique<FakeCodeIdentityProvider>();
        identity = fakeIdentity.get();
        platform.codeIdentity = std::move(fakeIdentity);
        auto fakeFiles = std::make_unique<FakeFileSystemProbe>();
        files = fakeFiles.get();
        platform.fileSystem = std::move(fakeFiles);
        platform.clock = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC); };
        // Runs with the fakes in place but before the wiring, the last moment to alter the
        // platform. Replacing a fake here would leave its raw pointer above dangling.
        if (adjust) {
            adjust(platform);
        }
        host = host::wireHostChannels(pair.hostSide(), std::move(platform), delegate);
    }

    host::NativeUpdateSafetyGate& gate() { return host->gate(); }
    host::ScreenCaptureChannel& channel() { return host->screenCapture(); }

    // Only the two channel exceptions become replies; any other exception reaches the test and
    // fails it.
    static Reply settle(toolkit::SharedFuture<QCborValue> future) {
        try {
            return Reply::ok(testsupport::runFuture(future));
        } catch (const toolkit::ChannelError& error) {
            return Reply::error(error.code(), error.message());
        } catch (const toolkit::MissingPluginError&) {
            return Reply::missing();
        }
    }
    toolkit::SharedFuture<QCborValue> send(toolkit::MethodChannel& channel, const QString& method,
                                           QCborValue arguments = QCborValue(nullptr)) {
        return toolkit::SharedFuture<QCborValue>::fromTask(
            channel.invokeMethod(method, std::move(arguments)));
    }
    Reply call(const QString& method, QCborValue arguments = QCborValue(nullptr)) {
        return settle(send(capture, method, std::move(arguments)));
    }
    // A failed call gives an empty map, where a lookup yields undefined and not null, so an
    // isNull() check on a field cannot pass by accident.
    QCborMap snapshot() {
        const Reply reply = settle(send(diagnostics, QStringLiteral("getSnapshot")));
        return reply.value ? reply.value->toMap() : QCborMap();
    }
};

inline QCborMap startArguments(bool system, bool microphone) {
    QCborMap map;
    map.insert(QStringLiteral("captureSystemAudio"), system);
    map.insert(QStringLiteral("captureMicrophone"), microphone);
    map.insert(QStringLiteral("sampleRate"), 16000);
    map.insert(QStringLiteral("channelCount"), 1);
    return map;
}

} // namespace hosttest
