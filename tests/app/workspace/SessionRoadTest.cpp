#include "app/providers/AudioSourceProviders.h"
#include "app/providers/RequiresForceUpdateProvider.h"
#include "app/screens/terminology/PresetEditor.h"
#include "app/screens/terminology/TerminologyScreen.h"
#include "tests/app/workspace/WorkspaceRig.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

using namespace workspacetest;

class SessionRoadTest : public WorkspaceFixture {};

TEST_F(SessionRoadTest, ASessionRunsFromStartToSavedHistory) {
    open();
    // After the first frame the history counts as pending until the owner reports it saved.
    ASSERT_GE(activities.size(), 2);
    EXPECT_TRUE(activities.first().historySavePending());
    EXPECT_TRUE(activities.back().isIdle());
    EXPECT_TRUE(acknowledged());

    realtime().captionsPerTask = {
        {{"type", "stt"}, {"data", caption("s1", "hello", 1)}},
        {{"type", "stt"}, {"data", caption("s1", "hello world", 2, "completed")}},
        {{"type", "translation"},
         {"data",
          [] {
              auto data = caption("t1", "你好世界", 1, "completed");
              data["source_segment_id"] = "s1";
              return data;
          }()}},
    };
    startSession();

    // The start command carries the session's configuration in its fixed order.
    const auto& socket = realtime().latest();
    ASSERT_FALSE(socket.commands.isEmpty());
    const nlohmann::json start = socket.commands.first();
    EXPECT_EQ(start["action"], "start");
    const auto& config = start["config"];
    EXPECT_EQ(config["source_language"], "auto");
    EXPECT_EQ(config["enable_translation"], true);
    EXPECT_EQ(config["target_language"], "en");
    EXPECT_EQ(config["protocol_version"], 2);
    EXPECT_EQ(config["client_platform"], AppConfig::platform.toStdString());
    EXPECT_EQ(config["client_version"], "1.4.0+27");
    EXPECT_EQ(config["audio_source"], "system");
    EXPECT_EQ(hostCalls(QStringLiteral("start:")), 1);

    // Captions become rows and checkpoints.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return engine->captionReducer().rows().size() == 1; }));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto rows = storedSessions();
        return rows.size() == 1 && rows[0].segments == 2;
    }));
    EXPECT_EQ(storedSessions()[0].outcome, QStringLiteral("active"));

    // One and a half chunks of audio: one whole chunk now, the rest as the last frame.
    const int before = int(socket.audio.size());
    emitAudio(0.25f, 4800);
    ASSERT_TRUE(testsupport::waitUntil([&] { return int(socket.audio.size()) == before + 1; }));

    press(); // stop
    EXPECT_FALSE(engine->startFailure());
    EXPECT_FALSE(engine->realtimeActive());
    EXPECT_FALSE(recording());
    ASSERT_EQ(int(socket.audio.size()), before + 2);
    EXPECT_EQ(socket.audio.back().size(), 3200);
    EXPECT_EQ(socket.commands.back()["action"], "stop");
    EXPECT_EQ(hostCalls(QStringLiteral("stop:")), 1);

    const auto rows = storedSessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("acknowledged"));
    EXPECT_TRUE(rows[0].tailComplete);
    EXPECT_TRUE(rows[0].linkedToHistory);
    EXPECT_EQ(historyEntries(), 1);
    EXPECT_FALSE(engine->sessionPending());
    EXPECT_TRUE(engine->captionReducer().frozen());

    // The gate saw the recording, then an idle activity whose saved history it acknowledged.
    EXPECT_TRUE(std::any_of(activities.begin(), activities.end(),
                            [](const auto& activity) { return activity.recording(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return acknowledged(); }));
    EXPECT_TRUE(activities.back().isIdle());
    EXPECT_TRUE(host.gate().activity().isIdle());
    // The connection and its lease stay for the next session.
    EXPECT_TRUE(realtime().isOpen(realtime().connectionCount() - 1));
    EXPECT_TRUE(endpoints.lease.leaseOf(userId()));
}

TEST_F(SessionRoadTest, PressesAreRefusedByTheirGuardsWithoutStarting) {
    open();
    // The gate issued an exit permit: the capability refresh of the press says no.
    holdExitPermit(true);
    press();
    EXPECT_EQ(failure(), "capture/UPDATE_STATE_UNAVAILABLE");
    EXPECT_FALSE(engine->busy());
    // Now known up front: refused at the press, with a refresh asked for meanwhile.
    ASSERT_TRUE(updates()->state().capabilities);
    EXPECT_FALSE(updates()->state().capabilities->captureStartAllowed);
    holdExitPermit(false);
    press();
    EXPECT_EQ(failure(), "capture/UPDATE_STATE_UNAVAILABLE");
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return updates()->state().capabilities &&
               updates()->state().capabilities->captureStartAllowed;
    }));

    // Not the active owner: a second workspace may not start while the first exists.
    auto second = HomeScreenState::create(engineDependencies());
    testsupport::runCoro(second->onStartStopTranscription());
    EXPECT_EQ(second->startFailure()->toString().toStdString(), "capture/STOP_PENDING");
    const int secondOwner = second->updateOwner();
    second->dispose();
    // Its retirement ends by reporting the activity and reading the capabilities again: a
    // press before that read would have its own read overtaken, and be refused.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !lifecycle()->hasQuitHandler(secondOwner); }));

    EXPECT_EQ(realtime().connectionCount(), 0);
    EXPECT_EQ(hostCalls(QStringLiteral("start:")), 0);
    EXPECT_TRUE(storedSessions().empty());

    // Once the capabilities allow it, the next press starts.
    startSession();
}

// The consent check comes before the connection: a requirement the service cannot give
// fails the start at that stage with nothing connected, leased, stored or captured.
TEST_F(SessionRoadTest, AConsentThatCannotBeVerifiedStopsTheStartBeforeAnyConnection) {
    open();
    const auto requirement = endpoints.consent.requirements.take(QStringLiteral("realtime_audio"));
    press();
    // The service's code is outside the start failures' own, so it is shown as a failed start.
    EXPECT_EQ(failure(), "consent/START_FAILED");
    EXPECT_FALSE(engine->busy());
    EXPECT_FALSE(engine->realtimeActive());
    EXPECT_EQ(realtime().connectionCount(), 0);
    EXPECT_FALSE(endpoints.lease.leaseOf(userId()));
    EXPECT_EQ(hostCalls(QStringLiteral("start:")), 0);
    EXPECT_TRUE(storedSessions().empty());

    endpoints.consent.requirements.insert(QStringLiteral("realtime_audio"), requirement);
    startSession();
}

TEST_F(SessionRoadTest, AForcedUpdateRefusesAtThePressWithoutBusyOrRefresh) {
    container.overrideWith(requiresForceUpdateProvider, [](toolkit::state::Ref&) { return true; });
    open();
    int repaints = 0;
    QObject::connect(engine.get(), &HomeScreenState::changed, [&] {
        repaints += 1;
        EXPECT_FALSE(engine->busy());
    });
    press();
    EXPECT_EQ(failure(), "eligibility/UPDATE_REQUIRED");
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(realtime().connectionCount(), 0);
}

TEST_F(SessionRoadTest, ALeaseHeldElsewhereIsTakenOverOnlyWhenTheUserConfirms) {
    open();
    auto elsewhere = makeService();
    ASSERT_EQ(testsupport::runCoro(elsewhere->connect()), WebSocketConnectResult::connected);

    prompts->takeoverAnswer = false;
    press();
    EXPECT_EQ(prompts->takeoverQuestions, 1);
    EXPECT_EQ(failure(), "lease/REALTIME_LEASE_CONFLICT");
    EXPECT_FALSE(engine->busy());
    EXPECT_EQ(hostCalls(QStringLiteral("start:")), 0);

    QStringList replaced;
    QObject::connect(
        elsewhere.get(), &WebSocketService::messageReceived,
        [&](const RealtimeMessage& m) { replaced.append(m.securityEvent().value_or(QString())); });
    prompts->takeoverAnswer = true;
    startSession();
    EXPECT_EQ(prompts->takeoverQuestions, 2);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !replaced.isEmpty(); }));
    EXPECT_EQ(replaced, QStringList{QStringLiteral("realtime_lease_replaced")});
}

TEST_F(SessionRoadTest, TheSelectedPresetTravelsWithTheStartOnlyWhileItFits) {
    open();
    TerminologyPreset preset;
    preset.id = QStringLiteral("p1");
    preset.name = QStringLiteral("Cardiology");
    preset.sourceLanguage = QStringLiteral("auto");
    preset.targetLanguage = QStringLiteral("en");
    preset.phrases = {{QStringLiteral(" 心肌 "), QStringLiteral("myocardium")}};
    testsupport::runCoro(container.read(terminologyStoreProvider)->save(userId(), {preset}));

    const struct {
        const char* selected;
        const char* target;
        const char* failure;
    } refusals[] = {
        {"deleted-meanwhile", "en", "backend/INVALID_CORPUS"},
        {"p1", "zh", "backend/TERMINOLOGY_DIRECTION_MISMATCH"},
    };
    for (const auto& row : refusals) {
        container.set(selectedTerminologyPresetProvider, QString::fromLatin1(row.selected));
        engine->targetLanguage = QString::fromLatin1(row.target);
        press();
        EXPECT_EQ(failure(), row.failure);
        EXPECT_EQ(startCommands(), 0) << "refused before any start command";
        EXPECT_FALSE(engine->busy());
    }

    engine->targetLanguage = QStringLiteral("en");
    startSession();
    const auto config = realtime().latest().commands.first()["config"];
    EXPECT_EQ(config["corpus"],
              nlohmann::json::parse(R"({"phrases":[{"source":"心肌","target":"myocardium"}]})"));
}

TEST_F(SessionRoadTest, AnEditSavedOnTheTerminologyScreenTravelsWithTheNextStart) {
    open();
    TerminologyPreset preset{QStringLiteral("p1"),
                             QStringLiteral("Cardiology"),
                             QStringLiteral("auto"),
                             QStringLiteral("en"),
                             {{QStringLiteral("心肌"), QStringLiteral("myocardium")}}};
    const auto store = container.read(terminologyStoreProvider);
    testsupport::runCoro(store->save(userId(), {preset}));
    container.set(selectedTerminologyPresetProvider, QStringLiteral("p1"));
    // The connection outlives a session, so the newest start command is the one to read.
    const auto lastStart = [this] {
        nlohmann::json found;
        for (int i = 0; i < realtime().connectionCount(); ++i) {
            for (const auto& command : realtime().connection(i).commands) {
                if (command.value("action", "") == "start") {
                    found = command;
                }
            }
        }
        return found;
    };
    const auto corpusOf = [](const char* target) {
        const nlohmann::json phrase = {{"source", "心肌"}, {"target", target}};
        return nlohmann::json{{"phrases", nlohmann::json::array({phrase})}};
    };

    // A first session loads the presets, which stay cached for the run.
    startSession();
    EXPECT_EQ(lastStart()["config"]["corpus"], corpusOf("myocardium"));
    press();
    ASSERT_FALSE(engine->realtimeActive());

    // The user edits the selected preset's translation where presets are edited.
    QWidget window;
    auto* page = new TerminologyScreen(container, true, &window);
    window.show();
    QAbstractButton* row = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return (row = page->findChild<QAbstractButton*>(QStringLiteral("terminology-preset-p1")));
    }));
    row->click();
    PresetEditor* editor = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        editor = window.findChild<PresetEditor*>(QStringLiteral("preset-editor"));
        return editor && editor->isVisible();
    }));
    auto* target = editor->findChild<QLineEdit*>(QStringLiteral("preset-term-target"));
    ASSERT_NE(target, nullptr);
    target->setText(QStringLiteral("heart muscle"));
    editor->findChild<QPushButton*>(QStringLiteral("preset-save"))->click();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto stored = testsupport::runCoro(store->load(userId()));
        return stored.size() == 1 && stored[0].phrases[0].target == QStringLiteral("heart muscle");
    }));

    startSession();
    EXPECT_EQ(lastStart()["config"]["corpus"], corpusOf("heart muscle"));
}

TEST_F(SessionRoadTest, WithNoTargetTheStartAsksForNoTranslationAndTheMicrophone) {
    open();
    container.notifier(selectedUiAudioSourceProvider).select(AudioSourceEntry::microphone());
    engine->targetLanguage = std::nullopt;
    engine->sourceLanguage = QStringLiteral("ja");
    startSession();
    const auto config = realtime().latest().commands.first()["config"];
    EXPECT_EQ(config["source_language"], "ja");
    EXPECT_EQ(config["enable_translation"], false);
    EXPECT_FALSE(config.contains("target_language"));
    EXPECT_EQ(config["audio_source"], "microphone");
}

// A new workspace starts with the default audio source, whatever the one before had chosen
// (after a sign-out, the next user's workspace).
TEST_F(SessionRoadTest, ANewWorkspaceStartsWithTheDefaultAudioSource) {
    open();
    container.notifier(selectedUiAudioSourceProvider).select(AudioSourceEntry::microphone());
    ASSERT_EQ(container.read(selectedUiAudioSourceProvider), AudioSourceEntry::microphone());
    const int owner = engine->updateOwner();
    engine->dispose();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !lifecycle()->hasQuitHandler(owner); }));

    open();
    EXPECT_EQ(container.read(selectedUiAudioSourceProvider), AudioSourceEntry::systemAudio());
    startSession();
    EXPECT_EQ(realtime().latest().commands.first()["config"]["audio_source"], "system");
}

// The clock counts while the session runs, keeps its last count after the stop and starts
// from zero with the next session.
TEST_F(SessionRoadTest, TheSessionClockCountsOnlyWhileTheSessionRuns) {
    clockInterval = 20ms;
    open();
    startSession();
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine->elapsedSeconds() >= 5; }));
    press(); // stop
    ASSERT_FALSE(engine->realtimeActive());
    const int shown = engine->elapsedSeconds();
    EXPECT_GE(shown, 5);
    testsupport::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(engine->elapsedSeconds(), shown) << "stopped, and the last count stays on screen";

    QList<int> counts;
    QObject scope;
    QObject::connect(engine.get(), &HomeScreenState::changed, &scope,
                     [&] { counts.append(engine->elapsedSeconds()); });
    startSession();
    EXPECT_TRUE(counts.contains(0)) << "the next session's view starts from zero";
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine->elapsedSeconds() >= 2; }));
}

} // namespace
