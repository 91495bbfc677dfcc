/*
 * Checks capture diagnostics from client to sound server and back, first with the server running
 * and then after the test has stopped it. Each read goes from the client through an in-process
 * messenger pair to the host's identity channel, which is wired to the PulseAudio backend, the
 * permissions and the file probe. The test ends the server process itself, so it needs a
 * disposable one whose process id is in PULSE_SERVER_PID, and skips otherwise.
 */
#include "app/services/CaptureDiagnosticsService.h"
#include "host/AppIdentityChannel.h"
#include "host/platform/LinuxCapturePermissions.h"
#include "host/platform/PosixFileSystemProbe.h"
#include "host/platform/PulseCaptureBackend.h"
#include "tests/support/CoroTest.h"
#include "toolkit/channels/InProcessMessengerPair.h"

#include <QTemporaryDir>

#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The host's identity channel on the real sound server and the library's client on the
// other end of the messenger, as in the program.
class CaptureDiagnosticsSystemTest : public ::testing::Test {
protected:
    CaptureDiagnosticsSnapshot read() {
        return testsupport::runCoro(client.getCaptureDiagnostics(), 15s);
    }

    toolkit::InProcessMessengerPair pair;
    host::PulseCaptureBackend pulse;
    host::LinuxCapturePermissions permissions;
    host::PosixFileSystemProbe files;
    // Holds pointers to the three host members above and uses the host side of `pair`, so it has
    // to be declared after them: members are destroyed in reverse order, and the channel then goes
    // first.
    host::AppIdentityChannel identity{
        pair.hostSide(), host::AppIdentityChannel::Dependencies{
                             host::BundleInfo(QStringLiteral("/opt/orvanta"),
                                              QStringLiteral("/opt/orvanta/bin/orvanta"),
                                              {{"CFBundleIdentifier", "com.orvanta.app"},
                                               {"CFBundleShortVersionString", "1.4.0"},
                                               {"CFBundleVersion", "114"},
                                               {"OrvantaDistributionChannel", "direct"}}),
                             nullptr,
                             &permissions,
                             &files,
                             {},
                             0,
                             &pulse}};
    CaptureDiagnosticsService client{pair.appSide()};
};

TEST_F(CaptureDiagnosticsSystemTest, SourcesAreAvailableUntilTheSoundServerStops) {
    if (std::getenv("PULSE_SERVER_PID") == nullptr) {
        GTEST_SKIP() << "runs under tests/host/system/run-with-pulse.sh";
    }
    const CaptureDiagnosticsSnapshot running = read();
    EXPECT_EQ(running.screenPreflight, ScreenPreflight::allowed);
    EXPECT_EQ(running.microphoneStatus, MicrophoneAuthorization::authorized);
    EXPECT_EQ(running.version, QStringLiteral("1.4.0"));
    EXPECT_EQ(running.build, 114);
    EXPECT_EQ(running.recoveryFor(CaptureInput::microphone).action,
              CaptureRecoveryAction::checkRunningCopy); // unsigned test copy

    // atoll gives 0 for text that is not a number, and kill with 0 would signal the test's own
    // process group, hence the check before the signal.
    const pid_t server = static_cast<pid_t>(std::atoll(std::getenv("PULSE_SERVER_PID")));
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGTERM), 0);

    // Each read asks the server afresh; once it is gone both sources are unavailable.
    std::optional<CaptureDiagnosticsSnapshot> stopped;
    // The bound is looked at only between polls, so a slow read can carry the wait past 30 s.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            stopped = read();
            return stopped->screenPreflight == ScreenPreflight::unavailable &&
                   stopped->microphoneStatus == MicrophoneAuthorization::unavailable;
        },
        30s));
    // The build comes from the bundle information, not the sound server, so it outlives the
    // server.
    EXPECT_EQ(stopped->build, 114);
}

} // namespace
