/*
 * Exercises the update channel end to end, from a method call on the library's side, through the
 * host, to the reply and any status sent back. Each test builds a rig whose trust data and engine
 * it can alter, makes calls by name with CBOR arguments, and compares whole replies or maps. Calls
 * within one rig build on each other, since the gate's revision and the engine's counters live as
 * long as the rig. Activity reports raise that revision, and saved history has to quote the
 * current one before the gate gives out a permit.
 */
#include "host/DesktopUpdateChannel.h"
#include "host/platform/UnavailableUpdateEngine.h"
#include "tests/host/capture/ChannelHarness.h"
#include "tests/host/fakes/ScriptedUpdateEngine.h"
#include "tests/host/update/UpdateTestSetup.h"

#include <gtest/gtest.h>

#include <QCborArray>

#include <functional>

namespace {

using hosttest::ChannelHarness;
using hosttest::Reply;

// The host wired as the main window wires it, over a copy that passes every trust check and
// a scripted engine; the library's end of the update channel is played by the test and
// records every updateStatus it is sent.
struct UpdateChannelRig {
    // Declaration order matters. The lambda that configures the harness reads trust and engine, so
    // they have to exist first, and update is built from the harness's channel pair, so it comes
    // after.
    hosttest::TrustSetup trust;
    hosttest::ScriptedUpdateEngine::Script engine;
    ChannelHarness harness;
    toolkit::MethodChannel update{harness.pair.appSide(), host::DesktopUpdateChannel::kChannelName};
    std::vector<QCborValue> statuses;
    std::function<void()> onStatus;

    explicit UpdateChannelRig(std::function<void(nlohmann::json&)> adjustInfo = {},
                              host::UpdateEngineFactory engineFactory = {})
        : harness([&](host::HostPlatform& platform) {
            // The adjustment runs before BundleInfo is made from trust.info, so a test can change
            // or remove keys that the host then reads.
            if (adjustInfo) {
                adjustInfo(trust.info);
            }
            platform.bundle = host::BundleInfo(trust.location, std::nullopt, trust.info);
            platform.trust = trust.settings;
            platform.systemVersion = trust.systemVersion;
            // An engine factory given by the test replaces the scripted one. In that case the
            // counters in engine say nothing about the run.
            platform.updateEngine =
                engineFactory ? engineFactory : hosttest::ScriptedUpdateEngine::factory(engine);
        }) {
        harness.identity->identity = trust.identity.identity;
        // Every call gets a null reply, but only updateStatus is recorded. The status is stored
        // before onStatus runs, so a hook already finds it in statuses.
        update.setMethodCallHandler([this](toolkit::MethodCall call) -> QCoro::Task<QCborValue> {
            if (call.method == QLatin1String("updateStatus")) {
                statuses.push_back(call.arguments);
                if (onStatus) {
                    onStatus();
                }
            }
            co_return QCborValue(nullptr);
        });
    }

    Reply call(const QString& method, QCborValue arguments = QCborValue(nullptr)) {
        return ChannelHarness::settle(harness.send(update, method, std::move(arguments)));
    }
    // A reply without a value becomes an empty map, so a failed call shows up as a failed
    // comparison in the test and not as a bad access.
    QCborMap capabilities() {
        const Reply reply = call(QStringLiteral("getCapabilities"));
        return reply.value ? reply.value->toMap() : QCborMap();
    }
    host::NativeUpdateSafetyGate& gate() { return harness.gate(); }
};

// Builds a text-keyed map from literal pairs, so that expected replies can be written out in
// place. Inserting a key twice would keep the later value.
QCborMap updateMap(std::initializer_list<std::pair<const char*, QCborValue>> entries) {
    QCborMap map;
    for (const auto& [key, value] : entries) {
        map.insert(QString::fromLatin1(key), value);
    }
    return map;
}

// A complete report with all five flags false. Tests start from it and change a single entry, so a
// different answer can be put down to that entry.
QCborMap idleActivity() {
    return updateMap({{"recording", false},
                      {"realtimeSessionActive", false},
                      {"nativeStartPending", false},
                      {"nativeStopPending", false},
                      {"historySavePending", false}});
}

// Runs calls that must be refused, each with its exact error or as a missing method. Confirmation
// has to be the boolean true: the text "true", the number 1 and a list holding true are all turned
// down.
TEST(DesktopUpdateChannelTest, MethodsAndArgumentChecks) {
    QCborMap integerKeyed;
    // The map also holds a valid userInitiated entry, so the refusal can only come from the
    // integer key beside it.
    integerKeyed.insert(1, true);
    integerKeyed.insert(QStringLiteral("userInitiated"), true);
    QCborMap fourKeys = idleActivity();
    fourKeys.remove(QStringLiteral("nativeStopPending"));
    QCborMap recordingAsText = idleActivity();
    recordingAsText.insert(QStringLiteral("recording"), QStringLiteral("false"));
    const Reply confirmationRequired = Reply::error(QStringLiteral("USER_CONFIRMATION_REQUIRED"));
    const Reply invalidActivity = Reply::error(QStringLiteral("INVALID_ACTIVITY"));
    const Reply invalidRevision = Reply::error(QStringLiteral("INVALID_REVISION"));
    const struct {
        const char* name;
        const char* method;
        QCborValue arguments;
        Reply expected;
    } rows[] = {
        {"check without arguments", "check", QCborValue(nullptr), confirmationRequired},
        {"check not confirmed", "check", updateMap({{"userInitiated", false}}),
         confirmationRequired},
        {"check confirmed as text", "check", updateMap({{"userInitiated", QStringLiteral("true")}}),
         confirmationRequired},
        {"check confirmed as a number", "check", updateMap({{"userInitiated", 1}}),
         confirmationRequired},
        {"check with a list", "check", QCborArray{true}, confirmationRequired},
        {"check with a key that is not text", "check", integerKeyed, confirmationRequired},
        {"resume without arguments", "resumeInstall", QCborValue(nullptr), confirmationRequired},
        {"resume confirmed as text", "resumeInstall",
         updateMap({{"userConfirmed", QStringLiteral("true")}}), confirmationRequired},
        {"resume with nothing waiting", "resumeInstall", updateMap({{"userConfirmed", true}}),
         Reply::error(QStringLiteral("INVALID_HANDLE"))},
        {"activity with four flags", "reportActivity", fourKeys, invalidActivity},
        {"activity with a flag as text", "reportActivity", recordingAsText, invalidActivity},
        {"activity without arguments", "reportActivity", QCborValue(nullptr), invalidActivity},
        {"history without a revision", "historySaved", QCborMap(), invalidRevision},
        {"history with the revision as text", "historySaved",
         updateMap({{"revision", QStringLiteral("1")}}), invalidRevision},
        {"history with the revision as a double", "historySaved", updateMap({{"revision", 1.0}}),
         invalidRevision},
        {"another platform's install", "requestInstall", QCborValue(nullptr), Reply::missing()},
        {"another platform's cancel", "cancelInstall", QCborValue(nullptr), Reply::missing()},
        {"an unknown method", "getStatus", QCborValue(nullptr), Reply::missing()},
    };
    // One rig serves all rows, so a side effect of any of them would still show in the counters
    // read after the loop.
    UpdateChannelRig rig;
    for (const auto& row : rows) {
        EXPECT_EQ(rig.call(QString::fromLatin1(row.method), row.arguments), row.expected)
            << row.name;
    }
    // None of them reached the gate or the engine, or sent a status.
    EXPECT_EQ(rig.gate().revision(), 0);
    EXPECT_EQ(rig.engine.made, 0);
    EXPECT_TRUE(rig.statuses.empty());
    // A valid report gets revision 1, which shows that the malformed reports before it used up no
    // revision.
    EXPECT_EQ(rig.call(QStringLiteral("reportActivity"), idleActivity()),
              Reply::ok(updateMap({{"revision", 1}})));
}

// Follows the two conditions for accepting saved history: the revision must be the current one and
// the last report must be idle. Each accepted report raises the revision by one, whether it is
// idle or not.
TEST(DesktopUpdateChannelTest, ActivityReportsAndSavedHistoryFollowTheGateRevision) {
    UpdateChannelRig rig;
    QCborMap recording = idleActivity();
    recording.insert(QStringLiteral("recording"), true);
    EXPECT_EQ(rig.call(QStringLiteral("reportActivity"), recording),
              Reply::ok(updateMap({{"revision", 1}})));
    EXPECT_EQ(rig.call(QStringLiteral("reportActivity"), idleActivity()),
              Reply::ok(updateMap({{"revision", 2}})));
    // Revision 1 is out of date because the idle report made it 2. A well-formed but stale
    // revision is answered with false, not with an error.
    EXPECT_EQ(rig.call(QStringLiteral("historySaved"), updateMap({{"revision", 1}})),
              Reply::ok(false));
    EXPECT_EQ(rig.call(QStringLiteral("reportActivity"), recording),
              Reply::ok(updateMap({{"revision", 3}})));
    // The current revision, but the last report was not idle.
    EXPECT_EQ(rig.call(QStringLiteral("historySaved"), updateMap({{"revision", 3}})),
              Reply::ok(false));
    EXPECT_EQ(rig.call(QStringLiteral("reportActivity"), idleActivity()),
              Reply::ok(updateMap({{"revision", 4}})));
    // Revision 4 is current and came from an idle report, so both conditions hold, and the gate
    // can now hand out a permit.
    EXPECT_EQ(rig.call(QStringLiteral("historySaved"), updateMap({{"revision", 4}})),
              Reply::ok(true));
    ASSERT_TRUE(rig.gate().acquire(true).has_value());
}

TEST(DesktopUpdateChannelTest, CapabilityMapsOfTheDirectAndStoreBuilds) {
    {
        // Nothing has been checked yet, so the stage is still unconfigured although configured is
        // true. The comparison covers the whole map, so an additional or absent key fails it as
        // well.
        UpdateChannelRig direct;
        const QCborMap expected = updateMap({{"engine", QStringLiteral("feedUpdater")},
                                             {"configured", true},
                                             {"canInstall", true},
                                             {"nativeSafetyWired", true},
                                             {"captureStartAllowed", true},
                                             {"installPending", false},
                                             {"simulation", false},
                                             {"stage", QStringLiteral("unconfigured")},
                                             {"failure", QCborValue(nullptr)},
                                             {"cancelThroughStandardUI", true}});
        EXPECT_EQ(direct.capabilities(), expected);
        // A permit out (here a quit's) closes capture starts.
        direct.call(QStringLiteral("reportActivity"), idleActivity());
        // The rig's first report has revision 1, so this save matches it and makes the gate ready
        // for the acquire that follows.
        direct.call(QStringLiteral("historySaved"), updateMap({{"revision", 1}}));
        ASSERT_TRUE(direct.gate().acquire(true).has_value());
        EXPECT_EQ(direct.capabilities().value(QStringLiteral("captureStartAllowed")),
                  QCborValue(false));
    }
    {
        // A store build answers with nine keys, without cancelThroughStandardUI, and both its
        // engine and its stage read storeManaged.
        UpdateChannelRig store(
            [](nlohmann::json& info) { info["OrvantaDistributionChannel"] = "appStore"; });
        const QCborMap expected = updateMap({{"engine", QStringLiteral("storeManaged")},
                                             {"configured", false},
                                             {"canInstall", false},
                                             {"nativeSafetyWired", true},
                                             {"captureStartAllowed", true},
                                             {"installPending", false},
                                             {"simulation", false},
                                             {"stage", QStringLiteral("storeManaged")},
                                             {"failure", QCborValue(nullptr)}});
        EXPECT_EQ(store.capabilities(), expected);
        // The check is properly confirmed, so the refusal is due to the distribution channel
        // alone.
        EXPECT_EQ(store.call(QStringLiteral("check"), updateMap({{"userInitiated", true}})),
                  Reply::error(QStringLiteral("INVALID_CHANNEL")));
    }
    // A missing channel label and one of the wrong type must end the same way: the engine is still
    // named feedUpdater, but nothing is configured or installable and the failure says why.
    const std::pair<const char*, std::function<void(nlohmann::json&)>> unlabelled[] = {
        {"no channel key", [](nlohmann::json& info) { info.erase("OrvantaDistributionChannel"); }},
        {"a channel that is not text",
         [](nlohmann::json& info) { info["OrvantaDistributionChannel"] = 7; }},
    };
    for (const auto& [name, adjust] : unlabelled) {
        // The adjustment is applied while the rig is built, so each row needs a rig of its own.
        UpdateChannelRig rig(adjust);
        const QCborMap map = rig.capabilities();
        EXPECT_EQ(map.size(), 10) << name;
        EXPECT_EQ(map.value(QStringLiteral("engine")), QCborValue(QStringLiteral("feedUpdater")));
        EXPECT_EQ(map.value(QStringLiteral("configured")), QCborValue(false)) << name;
        EXPECT_EQ(map.value(QStringLiteral("canInstall")), QCborValue(false)) << name;
        EXPECT_EQ(map.value(QStringLiteral("failure")),
                  QCborValue(QStringLiteral("INVALID_CHANNEL")))
            << name;
    }
}

TEST(DesktopUpdateChannelTest, AnAcceptedCheckSendsItsStatusBeforeTheReply) {
    UpdateChannelRig rig;
    auto reply =
        rig.harness.send(rig.update, QStringLiteral("check"), updateMap({{"userInitiated", true}}));
    bool statusBeforeReply = false;
    // The hook reads reply, so it can only be set once send has returned. The status must
    // therefore arrive later, while settle waits; had it come during send, the flag would stay
    // false.
    rig.onStatus = [&] { statusBeforeReply = !reply.isFinished(); };
    EXPECT_EQ(ChannelHarness::settle(reply), Reply::ok(QCborValue(nullptr)));
    ASSERT_EQ(rig.statuses.size(), 1u);
    EXPECT_TRUE(statusBeforeReply);
    // Comparing the complete map also proves that a checking status carries no progress key.
    EXPECT_EQ(rig.statuses.front(), QCborValue(updateMap({{"stage", QStringLiteral("checking")},
                                                          {"simulation", false},
                                                          {"upgradeConfirmed", false},
                                                          {"failure", QCborValue(nullptr)}})));
    EXPECT_EQ(rig.engine.checks, 1);
    EXPECT_EQ(rig.capabilities().value(QStringLiteral("stage")),
              QCborValue(QStringLiteral("checking")));

    // The engine's later steps reach the library as they happen.
    rig.engine.delegate->didFinishUpdateCycle(host::UpdateEngineError{
        host::UpdateEngineError::kEngineDomain, host::UpdateEngineError::kInstallationCancelled});
    // The status crosses the channel asynchronously, so the test waits for the second one before
    // reading it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.statuses.size() == 2; }));
    EXPECT_EQ(rig.statuses.back().toMap().value(QStringLiteral("failure")),
              QCborValue(QStringLiteral("INSTALLER_CANCELLED")));
}

TEST(DesktopUpdateChannelTest, ABuildWhoseEngineCannotStartAnswersTheCheckWithItsCode) {
    // The trust data is left as it is, so the check gets past the trust checks and fails only when
    // the engine is started.
    UpdateChannelRig rig({}, host::UnavailableUpdateEngine::factory());
    EXPECT_EQ(rig.call(QStringLiteral("check"), updateMap({{"userInitiated", true}})),
              Reply::error(QStringLiteral("UPDATER_START_FAILED")));
    // A failed start leaves no trace: no status goes out and the stage does not move to checking.
    EXPECT_TRUE(rig.statuses.empty());
    EXPECT_EQ(rig.capabilities().value(QStringLiteral("stage")),
              QCborValue(QStringLiteral("unconfigured")));
}

} // namespace
