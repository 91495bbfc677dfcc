/*
 * Calls the settings state's stop routine directly on an audio rig, once with a capture running
 * and once with none. The first call must end the capture, have the stop confirmed and raise the
 * withdrawal revision to 1.
 */
#include "app/providers/AuthProviders.h"
#include "app/providers/CaptionSessionProviders.h"
#include "app/screens/settings/SettingsScreenState.h"
#include "tests/app/services/audio/AudioRig.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"

namespace {

// With no workspace to publish a stop, a local action stops the running capture itself.
TEST(StopRealtimeForLocalAction, WithoutAPublishedStopItStopsTheRunningCapture) {
    audiotest::AudioRig rig;
    // In-memory stores keep the test away from the system keychain.
    rig.container.overrideWith(
        secureStorageServiceProvider,
        std::make_shared<SecureStorageService>(std::make_shared<toolkit::InMemorySecureStorage>(),
                                               std::make_shared<toolkit::InMemoryPreferences>()));
    rig.start(true);
    ASSERT_TRUE(rig.recording());

    testsupport::runCoro(SettingsScreenState::stopRealtimeForLocalAction(rig.container));
    EXPECT_FALSE(rig.recording());
    EXPECT_TRUE(rig.audio->isCaptureStopConfirmed());
    EXPECT_EQ(rig.container.read(realtimeWithdrawalRevisionProvider), 1);

    // Nothing running: the call still completes.
    testsupport::runCoro(SettingsScreenState::stopRealtimeForLocalAction(
        rig.container, SettingsScreenState::kLocalDataCleared));
    EXPECT_EQ(rig.container.read(realtimeShutdownReasonProvider),
              SettingsScreenState::kLocalDataCleared);
}

} // namespace
