/*
 * Checks the recovery advice derived from a diagnostics snapshot, as a table of cases. Each case
 * starts from the healthy sample, applies its changes and states the expected action for system
 * audio and for the microphone. The rules are tried in order and the first match decides, so the
 * numbers in the case names give precedence, and the last cases combine conditions to pin that
 * order.
 */
#include "tests/app/services/capture_diagnostics/CaptureSnapshotSample.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Action = CaptureRecoveryAction;

// `change` edits an already parsed snapshot, so a case names just the fields that depart from the
// healthy sample. The two actions are separate because some rules look at one input only.
struct RecoveryCase {
    const char* rule;
    std::function<void(CaptureDiagnosticsSnapshot&)> change;
    Action systemAudio;
    Action microphone;
};

// Builds the failure through the JSON parser from a sample map, so a case has to give only the
// code.
NativeCaptureFailure failureWith(const char* appCode) {
    return NativeCaptureFailure::fromJson(failureMap(QString::fromLatin1(appCode)));
}

// Each table row runs as a test of its own, so one failing rule does not hide the others.
class RecoveryRuleTest : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryRuleTest, FirstMatchingRuleDecides) {
    const RecoveryCase& c = GetParam();
    auto snapshot = CaptureDiagnosticsSnapshot::fromJson(healthySnapshotMap());
    c.change(snapshot);
    const auto system = snapshot.recoveryFor(CaptureInput::systemAudio);
    const auto microphone = snapshot.recoveryFor(CaptureInput::microphone);
    EXPECT_EQ(system.action, c.systemAudio) << c.rule;
    EXPECT_EQ(microphone.action, c.microphone) << c.rule;
    // The flag must agree with the action in both directions: set for a restart and clear for
    // every other action.
    EXPECT_EQ(system.restartRequired, c.systemAudio == Action::restartNormallyByUser) << c.rule;
    EXPECT_EQ(microphone.restartRequired, c.microphone == Action::restartNormallyByUser) << c.rule;
}

using S = CaptureDiagnosticsSnapshot;

// A new rule needs a case of its own and, where it can overlap with another, one that shows which
// of them comes first.
INSTANTIATE_TEST_SUITE_P(
    Rules, RecoveryRuleTest,
    ::testing::Values(
        RecoveryCase{"healthy: 13", [](S&) {}, Action::none, Action::none},
        RecoveryCase{"1 direct not developerId",
                     [](S& s) { s.signingFlavor = CaptureSigningFlavor::adhoc; },
                     Action::checkRunningCopy, Action::checkRunningCopy},
        RecoveryCase{"2 store signed developerId",
                     [](S& s) { s.compiledChannel = CaptureChannel::appStore; },
                     Action::checkRunningCopy, Action::checkRunningCopy},
        RecoveryCase{"2 store signed appleDistribution passes",
                     [](S& s) {
                         // The two changes pass only together: the store channel with the sample's
                         // own signing flavor gives checkRunningCopy in the case above.
                         s.compiledChannel = CaptureChannel::appStore;
                         s.signingFlavor = CaptureSigningFlavor::appleDistribution;
                     },
                     Action::none, Action::none},
        RecoveryCase{"3 unknown channel", [](S& s) { s.compiledChannel = CaptureChannel::unknown; },
                     Action::checkRunningCopy, Action::checkRunningCopy},
        RecoveryCase{"4 no team", [](S& s) { s.teamId.reset(); }, Action::checkRunningCopy,
                     Action::checkRunningCopy},
        RecoveryCase{"4 another team", [](S& s) { s.teamId = QStringLiteral("ZZZZZ99999"); },
                     Action::checkRunningCopy, Action::checkRunningCopy},
        RecoveryCase{"5 another bundle", [](S& s) { s.bundleId = QStringLiteral("com.other.app"); },
                     Action::checkRunningCopy, Action::checkRunningCopy},
        RecoveryCase{"6 read-only", [](S& s) { s.isReadOnlyLocation = true; },
                     Action::checkRunningCopy, Action::checkRunningCopy},
        RecoveryCase{"7 unexpected location", [](S& s) { s.isExpectedInstallLocation = false; },
                     Action::checkRunningCopy, Action::checkRunningCopy},
        RecoveryCase{"8 microphone denied",
                     [](S& s) { s.microphoneStatus = MicrophoneAuthorization::denied; },
                     Action::none, Action::openSettingsByUser},
        RecoveryCase{"9 before 10",
                     [](S& s) {
                         // Undetermined alone would lead to requestPermissionByUser, as in the
                         // next case; the recorded microphone denial comes first and leads to the
                         // settings. System audio ignores the microphone's status, but the
                         // recorded failure still moves it from none to a retry.
                         s.microphoneStatus = MicrophoneAuthorization::notDetermined;
                         s.lastCaptureFailure = failureWith("MICROPHONE_PERMISSION_DENIED");
                     },
                     Action::retryOnceByUser, Action::openSettingsByUser},
        RecoveryCase{"10 not determined",
                     [](S& s) { s.microphoneStatus = MicrophoneAuthorization::notDetermined; },
                     Action::none, Action::requestPermissionByUser},
        RecoveryCase{"11 restricted",
                     [](S& s) { s.microphoneStatus = MicrophoneAuthorization::restricted; },
                     Action::none, Action::contactSupport},
        RecoveryCase{"11 and 12 unavailable",
                     [](S& s) {
                         // Each input is caught by its own field, the microphone by its status and
                         // system audio by the preflight.
                         s.microphoneStatus = MicrophoneAuthorization::unavailable;
                         s.screenPreflight = ScreenPreflight::unavailable;
                     },
                     Action::contactSupport, Action::contactSupport},
        RecoveryCase{"12 preflight not allowed",
                     [](S& s) { s.screenPreflight = ScreenPreflight::notAllowed; },
                     Action::contactSupport, Action::none},
        RecoveryCase{"14 restart evidence",
                     [](S& s) {
                         // The evidence counts only together with a recorded failure: the last
                         // case sets the flag alone and gets none. With both set, the restart
                         // comes before the settings advice that PERMISSION_DENIED could bring.
                         s.restartRequiredByNativeEvidence = true;
                         s.lastCaptureFailure = failureWith("PERMISSION_DENIED");
                     },
                     Action::restartNormallyByUser, Action::restartNormallyByUser},
        RecoveryCase{"15 after a system-audio permission failure",
                     [](S& s) {
                         // This preflight alone gives contactSupport for system audio, as in case
                         // 12; the recorded PERMISSION_DENIED turns that into openSettingsByUser.
                         // The microphone has no obstacle of its own, so the failure leaves it
                         // with a retry.
                         s.screenPreflight = ScreenPreflight::notAllowed;
                         s.lastCaptureFailure = failureWith("PERMISSION_DENIED");
                     },
                     Action::openSettingsByUser, Action::retryOnceByUser},
        RecoveryCase{"16 otherwise",
                     [](S& s) { s.lastCaptureFailure = failureWith("STREAM_START_FAILED"); },
                     Action::retryOnceByUser, Action::retryOnceByUser},
        // Several rules apply: the earliest decides.
        RecoveryCase{"7 before 8, 12 and 14",
                     [](S& s) {
                         // Taken singly, the later changes would give the two inputs different
                         // advice; the unexpected location overrides them for both.
                         s.isExpectedInstallLocation = false;
                         s.microphoneStatus = MicrophoneAuthorization::denied;
                         s.screenPreflight = ScreenPreflight::notAllowed;
                         s.restartRequiredByNativeEvidence = true;
                     },
                     Action::checkRunningCopy, Action::checkRunningCopy},
        RecoveryCase{"8 before 14",
                     [](S& s) {
                         // Denial stops the microphone at rule 8, while system audio passes on to
                         // the restart rule, so one snapshot yields two different actions.
                         s.microphoneStatus = MicrophoneAuthorization::denied;
                         s.restartRequiredByNativeEvidence = true;
                         // Needed for the system-audio result: without a failure the restart
                         // evidence would be passed over and the action would be none.
                         s.lastCaptureFailure = failureWith("CAPTURE_FAILED");
                     },
                     Action::restartNormallyByUser, Action::openSettingsByUser},
        RecoveryCase{"13 before 14: restart evidence without a failure",
                     [](S& s) { s.restartRequiredByNativeEvidence = true; }, Action::none,
                     Action::none}));

} // namespace
