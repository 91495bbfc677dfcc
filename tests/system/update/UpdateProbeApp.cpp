// Stands in for libApp.so in the update system test, as the library's update client will:
// it notes which build runs, and a build 1 reports itself idle with its history saved, then
// asks for a user-initiated check. Every update status lands in $UPDATE_PROBE_LOG, and a quit
// request is agreed to.
#include "toolkit/async/SharedFuture.h"
#include "toolkit/channels/MethodChannel.h"
#include "toolkit/embedding/AppEntryPoint.h"
#include "toolkit/embedding/EmbeddingContext.h"
#include "toolkit/embedding/EmbeddingView.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QFile>
#include <QWidget>

#include <memory>

namespace {

// Appends one line, led by the process id, to the log file named by the environment. The file is
// opened and closed for each note and earlier lines stay, so processes that run one after the
// other can share it and be told apart by their id. The text goes in last, so a %1 inside it is
// left as it is. If the file can't be opened, the note is dropped without a sign.
void probeNote(const QString& line) {
    QFile log(qEnvironmentVariable("UPDATE_PROBE_LOG"));
    if (log.open(QIODevice::Append)) {
        log.write(
            QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationPid()).arg(line).toUtf8());
    }
}

QCborMap probeIdle() {
    QCborMap activity;
    for (const char* key : {"recording", "realtimeSessionActive", "nativeStartPending",
                            "nativeStopPending", "historySavePending"}) {
        activity.insert(QLatin1String(key), false);
    }
    return activity;
}

class UpdateProbeRoot : public QWidget {
public:
    explicit UpdateProbeRoot(toolkit::BinaryMessenger& messenger)
        : m_update(messenger, QStringLiteral("com.orvanta.app/desktop_update"))
        , m_diagnostics(messenger, QStringLiteral("com.orvanta.app/capture_diagnostics"))
        , m_lifecycle(messenger, QStringLiteral("com.orvanta.app/application_lifecycle")) {
        // The handler goes by the stage in the arguments and ignores the method name. It answers
        // null at once: the run started below is not awaited, so the reply never waits for calls
        // that go out on this same channel.
        m_update.setMethodCallHandler([this](toolkit::MethodCall call) -> QCoro::Task<QCborValue> {
            const QCborMap status = call.arguments.toMap();
            const QString stage = status.value(QStringLiteral("stage")).toString();
            // A status that carries a progress key is not noted, though its stage is still looked
            // at below.
            if (!status.contains(QStringLiteral("progress"))) {
                // A status without a failure leaves the second place empty, so the line then ends
                // in a space after the stage.
                probeNote(QStringLiteral("status %1 %2")
                              .arg(stage, status.value(QStringLiteral("failure")).toString()));
            }
            if (stage == QStringLiteral("waitingForIdle")) {
                start(run(QStringLiteral("resumeInstall")));
            }
            co_return QCborValue(nullptr);
        });
        m_lifecycle.setMethodCallHandler([](toolkit::MethodCall) -> QCoro::Task<QCborValue> {
            probeNote(QStringLiteral("quit agreed"));
            co_return QCborValue(true);
        });
        // Comes after both handlers are set, since the calls made here can bring statuses and a
        // quit request back. The empty string picks the first-run path.
        start(run(QString()));
    }

private:
    // Lets the task go on unwatched. The future is dropped, so a task has to deal with its own
    // errors, as run does with its catch.
    static void start(QCoro::Task<> task) { toolkit::SharedFuture<>::fromTask(std::move(task)); }

    // Reports idle with the history saved, then sends `then` (none: a check on build 1).
    QCoro::Task<> run(QString then) {
        // One try covers the whole sequence: the first call that fails is noted and the later ones
        // are not sent. The parameter is taken by value, so the coroutine keeps its own copy
        // across suspensions.
        try {
            if (then.isEmpty()) {
                // Named values only around co_await: the compiler mishandles temporaries there
                // when an error unwinds.
                const QString method = QStringLiteral("getSnapshot");
                const QCborValue none(nullptr);
                const QCborValue snapshot = co_await m_diagnostics.invokeMethod(method, none);
                const QCborMap map = snapshot.toMap();
                // A snapshot without a build number gives 0 here, which ends the run below like
                // any build other than 1.
                const qint64 build = map.value(QStringLiteral("build")).toInteger();
                probeNote(QStringLiteral("running %1 build %2 signed %3")
                              .arg(map.value(QStringLiteral("version")).toString())
                              .arg(build)
                              .arg(map.value(QStringLiteral("signingFlavor")).toString()));
                if (build != 1) {
                    co_return;
                }
            }
            const QString reportMethod = QStringLiteral("reportActivity");
            const QCborMap idle = probeIdle();
            const QCborValue report = co_await m_update.invokeMethod(reportMethod, idle);
            QCborMap saved;
            // The revision from the reply is handed back, which ties the saved history to the
            // activity just reported.
            saved.insert(QStringLiteral("revision"),
                         report.toMap().value(QStringLiteral("revision")));
            const QString savedMethod = QStringLiteral("historySaved");
            co_await m_update.invokeMethod(savedMethod, saved);
            QCborMap confirmed;
            // An empty parameter sends check with userInitiated true; resumeInstall is sent under
            // its own name with userConfirmed true.
            const bool check = then.isEmpty();
            confirmed.insert(
                check ? QStringLiteral("userInitiated") : QStringLiteral("userConfirmed"), true);
            const QString request = check ? QStringLiteral("check") : then;
            co_await m_update.invokeMethod(request, confirmed);
            probeNote(QStringLiteral("%1 accepted").arg(check ? QStringLiteral("check") : then));
        } catch (const std::exception& error) {
            probeNote(QStringLiteral("call failed %1").arg(QString::fromUtf8(error.what())));
        }
    }

    toolkit::MethodChannel m_update;
    toolkit::MethodChannel m_diagnostics;
    toolkit::MethodChannel m_lifecycle;
};

} // namespace

// C linkage keeps the symbol name unmangled, so it can be looked up by name in the loaded library.
// The function only builds the root widget and returns; it runs no event loop of its own.
extern "C" Q_DECL_EXPORT int orvanta_app_main(toolkit::EmbeddingContext* context) {
    toolkit::EmbeddingView& view = context->view();
    view.setRootWidget(new UpdateProbeRoot(context->messenger()));
    return 0;
}
