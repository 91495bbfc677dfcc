/*
 * Tests the client side of desktop updates against a simulated host: calls that go out, status
 * messages that come in and the end of both. Two tests use a QuitRig with its own engine and gate,
 * while the others script each answer through ScriptedUpdateHost, which also records the calls it
 * gets. The scripted tests can hold back a reply, which makes queueing, timeouts and cancellation
 * visible. Whatever goes wrong is expected to reach the caller as a single failure code, and the
 * helper returns an empty text when a call succeeds.
 */
#include "app/services/NativeDesktopUpdateService.h"
#include "app/models/NativeDesktopUpdateFailure.h"
#include "tests/app/services/desktop_update/ScriptedUpdateHost.h"
#include "tests/host/quit/QuitRig.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using namespace std::chrono_literals;
using updatetest::readyCapabilityMap;
using updatetest::ScriptedUpdateHost;
using updatetest::updateFailureCode;

// Takes any CBOR value, so a test can also answer with a text or a negative number in place of a
// revision.
QCborMap revisionReply(QCborValue revision) {
    QCborMap map;
    map.insert(QStringLiteral("revision"), revision);
    return map;
}

// Runs one normal sequence: read the capabilities, report activity, report idle, then acknowledge
// that the history was saved for the idle report.
TEST(NativeDesktopUpdateServiceTest, ReadsTheHostsCapabilitiesAndHasItsIdleHistoryAcknowledged) {
    hosttest::QuitRig rig;
    NativeDesktopUpdateService service(rig.library(), 2s);

    const auto capabilities = testsupport::runCoro(service.getCapabilities());
    EXPECT_EQ(capabilities.engine, QStringLiteral("feedUpdater"));
    EXPECT_TRUE(capabilities.configured);
    EXPECT_TRUE(capabilities.nativeSafetyWired);
    EXPECT_TRUE(capabilities.canInstall);
    EXPECT_TRUE(capabilities.captureStartAllowed);
    EXPECT_FALSE(capabilities.installPending);

    // Queued at once, answered in call order with the host's consecutive revisions.
    auto recording = service.reportActivity(UpdateActivitySnapshot(true, true, false, false, true));
    // A default snapshot has no activity, so its revision is the one that an acknowledgement can
    // refer to.
    auto idle = service.reportActivity(UpdateActivitySnapshot());
    const qint64 first = testsupport::runFuture(recording);
    const qint64 second = testsupport::runFuture(idle);
    EXPECT_EQ(second, first + 1);
    // The first revision belongs to a report with activity. The host answers false to it, which is
    // a normal reply and not a failure.
    EXPECT_FALSE(testsupport::runCoro(service.historySaved(first))) << "not the idle revision";
    EXPECT_TRUE(testsupport::runCoro(service.historySaved(second)));
    EXPECT_EQ(rig.gate().permit(), std::nullopt);

    // The host's own refusal keeps its code.
    EXPECT_EQ(updateFailureCode(service.resumeMacInstall()), QStringLiteral("INVALID_HANDLE"));
}

TEST(NativeDesktopUpdateServiceTest, OneCheckAtATimeAndItsStatusArrivesBeforeItsReply) {
    hosttest::QuitRig rig;
    NativeDesktopUpdateService service(rig.library(), 2s);
    QStringList stages;
    int stagesAtReply = -1;
    // Connected before listening starts, so that no status can arrive without a receiver.
    QObject::connect(&service, &NativeDesktopUpdateService::statusReceived,
                     [&](const NativeDesktopUpdateStatus& status) { stages.append(status.stage); });
    service.listenStatuses();

    // The shared future lets the callback below and the later wait both follow the same check.
    auto check = toolkit::SharedFuture<void>::fromTask(service.checkMacUpdate());
    QObject context;
    // Stores how many statuses had arrived at the moment of the reply: 1 means the status came
    // first, 0 that the reply overtook it, and -1 that the callback never ran.
    check.then(&context, [&] { stagesAtReply = int(stages.size()); });
    // The first check is still open, so this one is refused. The engine's count of 1 below shows
    // that the refused call did not reach it.
    EXPECT_EQ(updateFailureCode(service.checkMacUpdate()), QStringLiteral("OPERATION_PENDING"));
    testsupport::runFuture(check);
    EXPECT_EQ(stagesAtReply, 1);
    EXPECT_EQ(stages, QStringList{QStringLiteral("checking")});
    EXPECT_EQ(rig.engine.checks, 1);

    // Once it ended, a new check is taken.
    testsupport::runCoro(service.checkMacUpdate());
    EXPECT_EQ(rig.engine.checks, 2);
}

// Three reports are made at once, but each is sent only after the one before it has its reply. A
// bad reply fails its own report and must not stop the queue.
TEST(NativeDesktopUpdateServiceTest, ReportsGoOneAtATimeAndABadRevisionFailsOnlyItsCaller) {
    ScriptedUpdateHost host;
    toolkit::Promise<QCborValue> firstReply;
    // The first entry only fills index 0, whose call waits for the promise and never reads the
    // array. The second holds the revision as text and the third is valid.
    const QCborValue replies[] = {QCborValue(), revisionReply(QStringLiteral("3")),
                                  revisionReply(7)};
    int answered = 0;
    host.answers[QStringLiteral("reportActivity")] =
        [&](const QCborValue&) -> QCoro::Task<QCborValue> {
        // Taken before the wait, so each call keeps its own index even if others arrive meanwhile.
        const int index = answered++;
        if (index == 0) {
            const auto wait = firstReply.future();
            co_return co_await wait;
        }
        co_return replies[index];
    };
    NativeDesktopUpdateService service(host.library(), 2s);
    auto first = service.reportActivity(UpdateActivitySnapshot(true, false, true, false, false));
    auto second = service.reportActivity(UpdateActivitySnapshot());
    auto third = service.reportActivity(UpdateActivitySnapshot());
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.calls.size() == 1; }));
    // The condition is never true, so this simply lets 50 ms pass, time in which a report sent too
    // early would show up.
    testsupport::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(host.calls.size(), 1u) << "the next report waits for the first reply";
    const QCborMap sent = host.calls.front().second.toMap();
    // All five flags are sent, the false ones too, so the host needs no defaults.
    EXPECT_EQ(sent.size(), 5);
    EXPECT_EQ(sent.value(QStringLiteral("recording")), QCborValue(true));
    EXPECT_EQ(sent.value(QStringLiteral("nativeStartPending")), QCborValue(true));
    EXPECT_EQ(sent.value(QStringLiteral("historySavePending")), QCborValue(false));

    // A negative revision is refused, yet this reply still releases the second report, whose text
    // "3" is refused in turn, and then the third, which gets 7.
    firstReply.setValue(revisionReply(-1));
    EXPECT_EQ(updateFailureCode(first.toTask()), QStringLiteral("INVALID_NATIVE_RESPONSE"));
    EXPECT_EQ(updateFailureCode(second.toTask()), QStringLiteral("INVALID_NATIVE_RESPONSE"));
    EXPECT_EQ(testsupport::runFuture(third), 7);
}

// Each row scripts one kind of trouble and names the code the caller gets. Codes the client knows
// pass through, other host codes become NATIVE_OPERATION_FAILED, and a reply of the wrong type
// becomes INVALID_NATIVE_RESPONSE.
TEST(NativeDesktopUpdateServiceTest, EveryFailureBecomesOneCode) {
    using Script = std::function<void(ScriptedUpdateHost&)>;
    using Call = std::function<QCoro::Task<void>(NativeDesktopUpdateService&)>;
    // These wrappers drop the result, so that calls with different return types fit into one
    // table.
    const Call capabilities = [](NativeDesktopUpdateService& s) -> QCoro::Task<void> {
        co_await s.getCapabilities();
    };
    const Call saved = [](NativeDesktopUpdateService& s) -> QCoro::Task<void> {
        // The revision 4 passes the client's own check for negative numbers, so the call does
        // reach the host.
        co_await s.historySaved(4);
    };
    const Call report = [](NativeDesktopUpdateService& s) -> QCoro::Task<void> {
        co_await s.reportActivity(UpdateActivitySnapshot());
    };
    toolkit::Promise<QCborValue> late;
    const struct {
        const char* name;
        Script script;
        Call call;
        const char* code;
    } rows[] = {
        {"no handler on the channel",
         [](ScriptedUpdateHost& h) { h.channel.setMethodCallHandler({}); }, capabilities,
         "ENGINE_NOT_LINKED"},
        {"a method the host does not know", [](ScriptedUpdateHost&) {}, report,
         "ENGINE_NOT_LINKED"},
        {"a known code",
         [](ScriptedUpdateHost& h) {
             h.failWith(QStringLiteral("historySaved"), QStringLiteral("DISK_FULL"));
         },
         saved, "DISK_FULL"},
        {"an unknown code",
         [](ScriptedUpdateHost& h) {
             h.failWith(QStringLiteral("historySaved"), QStringLiteral("WEIRD"));
         },
         saved, "NATIVE_OPERATION_FAILED"},
        {"the client's own code sent by the host",
         [](ScriptedUpdateHost& h) {
             // The client gives this code to malformed replies itself, so when the host sends it,
             // it is treated like an unknown one.
             h.failWith(QStringLiteral("getCapabilities"),
                        QStringLiteral("INVALID_NATIVE_RESPONSE"));
         },
         capabilities, "NATIVE_OPERATION_FAILED"},
        {"capabilities that are not a map",
         [](ScriptedUpdateHost& h) { h.answerWith(QStringLiteral("getCapabilities"), true); },
         capabilities, "INVALID_NATIVE_RESPONSE"},
        {"an acknowledgement as text",
         [](ScriptedUpdateHost& h) {
             h.answerWith(QStringLiteral("historySaved"), QStringLiteral("true"));
         },
         saved, "INVALID_NATIVE_RESPONSE"},
        {"a report answered by a list",
         [](ScriptedUpdateHost& h) {
             h.answerWith(QStringLiteral("reportActivity"), QCborArray{});
         },
         report, "INVALID_NATIVE_RESPONSE"},
        {"silence",
         [&late](ScriptedUpdateHost& h) { h.holdUntil(QStringLiteral("getCapabilities"), late); },
         capabilities, "TIMEOUT"},
    };
    for (const auto& row : rows) {
        // Each row ends by setting the promise, so the next row needs a new one. The silence row
        // captured the variable by reference and therefore sees the current promise.
        late = toolkit::Promise<QCborValue>();
        ScriptedUpdateHost host;
        row.script(host);
        // The short limit keeps the silent row quick; the other rows get an answer or an error
        // without waiting for it.
        NativeDesktopUpdateService service(host.library(), 150ms);
        EXPECT_EQ(updateFailureCode(row.call(service)), QString::fromLatin1(row.code)) << row.name;
        // The host's late answer ends its own wait; nobody hears it.
        late.setValue(QCborValue(nullptr));
    }

    ScriptedUpdateHost host;
    // The host would accept an acknowledgement, so the refusals below can only come from the
    // client, and the empty call list confirms that nothing was sent.
    host.answerWith(QStringLiteral("historySaved"), true);
    NativeDesktopUpdateService service(host.library(), 2s);
    EXPECT_EQ(updateFailureCode(service.historySaved(-1)), QStringLiteral("INVALID_REVISION"));
    EXPECT_EQ(updateFailureCode(service.checkWindowsUpdate()), QStringLiteral("INVALID_CHANNEL"));
    EXPECT_TRUE(host.calls.empty());
}

// A check reads the capabilities first and asks the host to check only if the updater is ready.
// When it is not, the updater's own failure is reported if there is one, otherwise
// ENGINE_NOT_READY.
TEST(NativeDesktopUpdateServiceTest, ACheckNeedsAConfiguredAndWiredUpdater) {
    const struct {
        const char* name;
        bool wired;
        QCborValue failure;
        const char* code;
    } rows[] = {
        {"not wired, no failure", false, QCborValue(nullptr), "ENGINE_NOT_READY"},
        {"not wired, the updater's failure", false, QStringLiteral("IDENTITY_MISMATCH"),
         "IDENTITY_MISMATCH"},
        {"ready", true, QCborValue(nullptr), ""},
    };
    for (const auto& row : rows) {
        ScriptedUpdateHost host;
        QCborMap capabilities = readyCapabilityMap();
        capabilities.insert(QStringLiteral("nativeSafetyWired"), row.wired);
        capabilities.insert(QStringLiteral("failure"), row.failure);
        host.answerWith(QStringLiteral("getCapabilities"), capabilities);
        // Null is the reply of a successful check, which gives the empty code in the ready row.
        host.answerWith(QStringLiteral("check"), QCborValue(nullptr));
        NativeDesktopUpdateService service(host.library(), 2s);
        EXPECT_EQ(updateFailureCode(service.checkMacUpdate()), QString::fromLatin1(row.code))
            << row.name;
        // In the rows without wiring the host must never see a check, only the capability call.
        EXPECT_EQ(host.count(QStringLiteral("check")), row.wired ? 1 : 0) << row.name;
        // A failed check never blocks the next one.
        EXPECT_EQ(updateFailureCode(service.checkMacUpdate()), QString::fromLatin1(row.code))
            << row.name;
        // The capabilities are read before the check, so the last recorded call is the check and
        // its arguments can be compared.
        if (row.wired) {
            QCborMap expected;
            expected.insert(QStringLiteral("userInitiated"), true);
            EXPECT_EQ(host.calls.back().second, QCborValue(expected));
        }
    }
}

// Covers the opposite direction, from host to client: good statuses, bad ones, unknown methods and
// what is left after dispose.
TEST(NativeDesktopUpdateServiceTest, StatusesFromTheHostAndTheirEnd) {
    ScriptedUpdateHost host;
    NativeDesktopUpdateService service(host.library(), 2s);
    std::vector<NativeDesktopUpdateStatus> received;
    QObject::connect(&service, &NativeDesktopUpdateService::statusReceived,
                     [&](const NativeDesktopUpdateStatus& status) { received.push_back(status); });
    QSignalSpy failed(&service, &NativeDesktopUpdateService::statusFailed);
    QSignalSpy closed(&service, &NativeDesktopUpdateService::statusesClosed);
    service.listenStatuses();
    // Listening a second time must not double the delivery; the single received status below
    // proves it.
    service.listenStatuses();

    QCborMap status;
    status.insert(QStringLiteral("stage"), QStringLiteral("downloading"));
    status.insert(QStringLiteral("simulation"), false);
    // sendStatus returns the client's reply to the host, which is null whether or not the status
    // could be read.
    EXPECT_EQ(host.sendStatus(status), QCborValue(nullptr));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().stage, QStringLiteral("downloading"));

    status.insert(QStringLiteral("simulation"), true);
    EXPECT_EQ(host.sendStatus(status), QCborValue(nullptr)) << "a bad status still gets null";
    // A plain text is no status map, so it counts as the second failure after the one with
    // simulation set to true.
    EXPECT_EQ(host.sendStatus(QStringLiteral("idle")), QCborValue(nullptr));
    ASSERT_EQ(failed.size(), 2);
    // The first front is the first signal emitted, the second is that signal's first argument, the
    // code.
    EXPECT_EQ(failed.front().front().toString(), QStringLiteral("INVALID_NATIVE_RESPONSE"));
    // A method other than the status one also gets null, and neither signal reports it as a
    // status.
    EXPECT_EQ(testsupport::runCoro(host.channel.invokeMethod(QStringLiteral("somethingElse"))),
              QCborValue(nullptr));
    EXPECT_EQ(received.size(), 1u);

    service.dispose();
    EXPECT_EQ(closed.size(), 1);
    try {
        // The failure is thrown by the call itself, not delivered through statusFailed.
        service.listenStatuses();
        ADD_FAILURE() << "statuses are read after dispose";
    } catch (const NativeDesktopUpdateFailure& failure) {
        EXPECT_EQ(failure.code(), QStringLiteral("CANCELLED"));
    }
    // The status is made valid again, so the exception below can only come from the missing
    // handler and not from its content.
    status.insert(QStringLiteral("simulation"), false);
    EXPECT_THROW(host.sendStatus(status), toolkit::MissingPluginError)
        << "no library handler is left on the channel";
    EXPECT_EQ(received.size(), 1u);
}

// Dispose has to end three kinds of calls: one waiting for its reply, a report already sent and a
// report still in the queue. Later calls get the same code.
TEST(NativeDesktopUpdateServiceTest, DisposeCancelsEveryCallAndEveryReplyStillOnItsWay) {
    ScriptedUpdateHost host;
    toolkit::Promise<QCborValue> capabilities;
    host.holdUntil(QStringLiteral("getCapabilities"), capabilities);
    toolkit::Promise<QCborValue> report;
    host.holdUntil(QStringLiteral("reportActivity"), report);
    NativeDesktopUpdateService service(host.library(), 2s);
    auto waiting =
        toolkit::SharedFuture<NativeDesktopUpdateCapabilities>::fromTask(service.getCapabilities());
    auto sent = service.reportActivity(UpdateActivitySnapshot());
    // This report waits behind the first, so the host sees two calls: the capabilities and one
    // report.
    auto queued = service.reportActivity(UpdateActivitySnapshot());
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.calls.size() == 2; }));

    service.dispose();
    // A repeated dispose must do nothing further.
    service.dispose();
    // Both replies are valid but come after dispose, so the callers must still get CANCELLED and
    // not a late result.
    capabilities.setValue(readyCapabilityMap());
    report.setValue(revisionReply(1));
    EXPECT_EQ(updateFailureCode(waiting.toTask()), QStringLiteral("CANCELLED"));
    EXPECT_EQ(updateFailureCode(sent.toTask()), QStringLiteral("CANCELLED"));
    EXPECT_EQ(updateFailureCode(queued.toTask()), QStringLiteral("CANCELLED"));
    EXPECT_EQ(updateFailureCode(service.getCapabilities()), QStringLiteral("CANCELLED"));
    // The count is unchanged, so neither the queued report nor the new capability call went out.
    EXPECT_EQ(host.calls.size(), 2u) << "nothing is sent after dispose";
}

} // namespace
