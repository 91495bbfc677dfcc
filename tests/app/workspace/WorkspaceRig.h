#pragma once

#include "app/config/AppConfig.h"
#include "app/core/CaptionSessionJournal.h"
#include "app/core/database/AppDatabaseProvider.h"
#include "app/providers/AudioServiceProvider.h"
#include "app/providers/NativeApplicationLifecycleProvider.h"
#include "app/providers/NativeDesktopUpdateProviders.h"
#include "app/providers/TerminologyProviders.h"
#include "app/providers/VersionProviders.h"
#include "app/providers/WebSocketProviders.h"
#include "app/services/NativeApplicationLifecycle.h"
#include "app/workspace/HomeScreenState.h"
#include "app/workspace/WorkspacePrompts.h"
#include "host/AppDelegate.h"
#include "host/platform/ApplicationControl.h"
#include "tests/app/services/realtime/RealtimeConnectionFixture.h"
#include "tests/host/capture/ChannelHarness.h"
#include "toolkit/channels/BinaryMessenger.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QTemporaryDir>

namespace workspacetest {

using namespace std::chrono_literals;

// The screen's side of the prompts: the takeover answer the test chose, notices recorded.
class ScriptedPrompts : public WorkspacePrompts {
public:
    QPointer<QWidget> dialogContext() const override { return nullptr; }
    QCoro::Task<bool> confirmTakeover() override {
        ++takeoverQuestions;
        co_return takeoverAnswer;
    }
    void showNotice(const QString& text) override { notices.append(text); }

    bool takeoverAnswer = true;
    int takeoverQuestions = 0;
    QStringList notices;
};

// The delegate's exit, recorded instead of performed.
class RecordedExit final : public ApplicationControl {
public:
    void exitNow() override { ++exits; }
    int exits = 0;
};

// The library's end of the host channels, which can hold back the calls of one channel until
// released: a host slow to answer is what lets two of the engine's paths overlap.
class HoldingMessenger final : public toolkit::BinaryMessenger {
public:
    explicit HoldingMessenger(toolkit::BinaryMessenger& inner)
        : m_inner(inner) {}

    void send(const QString& channel, const QByteArray& message, BinaryReply reply) override {
        if (channel == m_heldChannel) {
            m_held.push_back({channel, message, std::move(reply)});
            return;
        }
        m_inner.send(channel, message, std::move(reply));
    }
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) override {
        m_inner.setMessageHandler(channel, std::move(handler));
    }
    std::shared_ptr<const void> lifetimeToken() const override { return m_inner.lifetimeToken(); }

    void hold(const QString& channel) { m_heldChannel = channel; }
    int heldCalls() const { return int(m_held.size()); }
    // Sends what was held, in order, and holds nothing more.
    void release() {
        m_heldChannel.clear();
        auto held = std::move(m_held);
        m_held.clear();
        for (auto& call : held) {
            m_inner.send(call.channel, call.message, std::move(call.reply));
        }
    }

private:
    struct HeldCall {
        QString channel;
        QByteArray message;
        BinaryReply reply;
    };
    toolkit::BinaryMessenger& m_inner;
    QString m_heldChannel;
    std::vector<HeldCall> m_held;
};

// One stored caption session row.
struct StoredSession {
    QString key;
    QString outcome;
    bool tailComplete = false;
    bool linkedToHistory = false;
    int segments = 0;
};

// A signed-in user, the fake service over real sockets (realtime, lease, consent), the host's
// real channels over a scripted sound server, a real SQLite file, and the engine on the real
// cells, bound to no screen: the test plays the screen.
class WorkspaceFixture : public RealtimeConnectionFixture {
protected:
    // `platform` adjusts the host's platform (the real sound server in system tests);
    // `databaseFile` names the store, a fresh file when empty.
    explicit WorkspaceFixture(std::function<void(host::HostPlatform&)> platform = {},
                              const QString& databaseFile = {})
        : database(std::make_shared<AppDatabase>(
              databaseFile.isEmpty() ? dir.filePath(QStringLiteral("db.sqlite")) : databaseFile))
        , host(
              [platform](host::HostPlatform& hostPlatform) {
                  hostPlatform.prepareToQuitTimeout = std::chrono::milliseconds(5'000);
                  if (platform) {
                      platform(hostPlatform);
                  }
              },
              &delegate) {
        container.overrideWith(binaryMessengerProvider, &messenger);
        plugins.setPreferences(std::make_unique<toolkit::InMemoryPreferences>());
        container.overrideWith(pluginRegistryProvider, &plugins);
        container.overrideWith(appDatabaseProvider, database);
        container.overrideWith(audioCaptureStopTimeoutProvider, std::chrono::milliseconds(1'000));
        container.overrideWith(webSocketServiceProvider, [this](toolkit::state::Ref& ref) {
            auto service = std::make_shared<WebSocketService>(dependencies());
            ref.onDispose([service] { service->dispose(); });
            return service;
        });
        container.overrideWith(
            terminologyStoreProvider,
            std::make_shared<TerminologyStore>(std::make_shared<toolkit::InMemoryPreferences>()));
        // No packaged version here: the version check has nothing to compare and no host to ask.
        container.overrideWith(versionCheckServiceProvider, [](toolkit::state::Ref& ref) {
            VersionCheckService::Dependencies deps;
            deps.apiBaseUrl = ref.read(authApiBaseUrlProvider);
            deps.platform = AppConfig::platform;
            return std::make_shared<VersionCheckService>(std::move(deps));
        });
        endpoints.consent.grant(userId(), QStringLiteral("realtime_audio"));
        // Every combined activity the update state holder reported, in order.
        m_activityListener = container.listen(
            nativeDesktopUpdateProvider,
            [this](const auto&, const NativeDesktopUpdateState& state) {
                if (activities.isEmpty() || !(activities.back() == state.activity)) {
                    activities.append(state.activity);
                }
            },
            true);
        // Each session hears one caption, so it has text to become a history entry.
        realtime().captionsPerTask = {{{"type", "stt"}, {"data", caption("s0", "opening words")}}};
    }

    ~WorkspaceFixture() override {
        if (engine && engine->mounted()) {
            engine->dispose();
            testsupport::waitUntil(
                [&] { return !lifecycle()->hasQuitHandler(engine->updateOwner()); }, 3s);
        }
    }

    HomeScreenStateDependencies engineDependencies() {
        HomeScreenStateDependencies deps;
        deps.container = &container;
        deps.prompts = prompts;
        deps.clientVersion = [] { return std::optional<QString>(QStringLiteral("1.4.0+27")); };
        deps.consentVerificationTimeout = 2s;
        deps.cleanupCaptureStopTimeout = 1s;
        deps.versionCheckDelay = 10ms;
        deps.clockInterval = clockInterval;
        return deps;
    }

    // The screen opens and draws its first frame.
    void open() {
        engine = HomeScreenState::create(engineDependencies());
        engine->afterFirstFrame();
        // Idle once the gate acknowledged the owner's saved history and the updater's
        // capabilities are known (a press before that is refused, as it should be).
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return !engine->busy() && engine->historyPersisted() && acknowledged() &&
                   capabilitiesKnown();
        }));
    }

    // The press of a user who lets the screen settle first.
    void press() {
        const bool start = !engine->realtimeActive() && !recording() && !engine->sessionPending();
        if (start) {
            testsupport::waitUntil([&] { return readyToStart(); });
        }
        testsupport::runCoro(engine->onStartStopTranscription(), 15s);
    }
    // A start's capability read answers no when a newer read begins meanwhile. The last
    // activity report of a stop or a failed start, still on its way after the engine stopped
    // being busy, begins one right when the host acknowledges the idle state: a start waits
    // for that acknowledgement (earlier capabilities in the state say nothing about it).
    bool readyToStart() { return capabilitiesKnown() && acknowledged(); }
    bool capabilitiesKnown() {
        return container.read(nativeDesktopUpdateProvider).capabilities.has_value();
    }

    // Starts a session and waits until capture runs.
    void startSession() {
        press();
        ASSERT_FALSE(engine->startFailure()) << engine->startFailure()->toString().toStdString();
        ASSERT_TRUE(engine->realtimeActive());
        ASSERT_TRUE(recording());
    }

    bool recording() { return container.read(isRecordingProvider); }
    std::shared_ptr<NativeDesktopUpdateNotifier> updates() {
        return container.notifierPtr(nativeDesktopUpdateProvider);
    }
    bool acknowledged() { return updates()->state().historySaveAcknowledged; }
    // The host's gate holds an exit permit: no capture may start until it is released.
    void holdExitPermit(bool hold) {
        if (hold) {
            permit = host.gate().acquire(true);
            ASSERT_TRUE(permit.has_value());
        } else if (permit) {
            host.gate().release(*permit);
            permit.reset();
        }
    }
    std::shared_ptr<NativeApplicationLifecycle> lifecycle() {
        return container.read(nativeApplicationLifecycleProvider);
    }
    std::string failure() const {
        return engine && engine->startFailure() ? engine->startFailure()->toString().toStdString()
                                                : "<none>";
    }

    // 16 kHz mono float samples from the scripted sound server.
    void emitAudio(float level, int count) {
        std::vector<float> samples(std::size_t(count), level);
        host.backend->lastStream()->emitBlock(
            {host::StreamFormat::float32(16000, 1), std::int64_t(count),
             QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(count) * 4)});
    }

    static nlohmann::json caption(const char* id, const char* text, int revision = 1,
                                  const char* status = "partial", int epoch = 0) {
        return {{"segment_id", id},        {"text", text},
                {"revision", revision},    {"epoch", epoch},
                {"status", status},        {"is_final", std::string(status) == "completed"},
                {"audio_source", "system"}};
    }
    void sendCaption(const nlohmann::json& data, const char* type = "stt") {
        realtime().sendMessage(realtime().connectionCount() - 1, QString::fromLatin1(type), data);
    }
    void sendSecurityEvent(const char* event) {
        realtime().sendMessage(realtime().connectionCount() - 1, QStringLiteral("security_event"),
                               {{"event", event}});
    }

    std::vector<StoredSession> storedSessions() {
        return testsupport::runCoro(
            database->run<std::vector<StoredSession>>([](SQLite::Database& db) {
                std::vector<StoredSession> rows;
                SQLite::Statement q(db, "SELECT s.session_key, s.outcome, s.tail_complete, "
                                        "s.history_entry_id IS NOT NULL, (SELECT COUNT(*) FROM "
                                        "caption_segments g WHERE g.session_key = s.session_key) "
                                        "FROM caption_sessions s ORDER BY s.started_at");
                while (q.executeStep()) {
                    rows.push_back({QString::fromStdString(q.getColumn(0).getString()),
                                    QString::fromStdString(q.getColumn(1).getString()),
                                    q.getColumn(2).getInt() != 0, q.getColumn(3).getInt() != 0,
                                    q.getColumn(4).getInt()});
                }
                return rows;
            }));
    }
    int historyEntries() {
        return testsupport::runCoro(database->run<int>([](SQLite::Database& db) {
            return db.execAndGet("SELECT COUNT(*) FROM history_entries").getInt();
        }));
    }
    // The store refuses to link a finished session to its history entry.
    void refuseHistory(bool refuse) {
        testsupport::runCoro(database->run<void>([refuse](SQLite::Database& db) {
            db.exec(refuse ? "CREATE TRIGGER refuse_history BEFORE INSERT ON history_entries "
                             "BEGIN SELECT RAISE(ABORT, 'disk refused'); END;"
                           : "DROP TRIGGER refuse_history");
        }));
    }
    // Start commands the service received, over every connection.
    int startCommands() {
        int count = 0;
        for (int i = 0; i < realtime().connectionCount(); ++i) {
            for (const auto& command : realtime().connection(i).commands) {
                count += command.value("action", "") == "start" ? 1 : 0;
            }
        }
        return count;
    }
    int hostCalls(const QString& method) const {
        const auto& calls = host.backend->calls;
        return int(std::count_if(calls.begin(), calls.end(),
                                 [&](const QString& call) { return call.startsWith(method); }));
    }

    QTemporaryDir dir;
    // The host's plug-ins as far as the engine's cells read them: the preference store.
    toolkit::PluginRegistry plugins;
    std::shared_ptr<AppDatabase> database;
    RecordedExit exits;
    AppDelegate delegate{exits};
    hosttest::ChannelHarness host;
    HoldingMessenger messenger{host.pair.appSide()};
    QList<UpdateActivitySnapshot> activities;
    std::optional<host::NativeUpdateSafetyGate::Permit> permit;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    // One tick of the session clock.
    std::chrono::milliseconds clockInterval{1'000};
    std::shared_ptr<HomeScreenState> engine;

private:
    toolkit::state::Subscription m_activityListener;
};

} // namespace workspacetest
