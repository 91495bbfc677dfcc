// A stand-in for libApp.so that shows what the host offers at the library's very first step.
// The "probeMode" property of the view's window picks what it does:
//   "call":      from inside the entry point, calls a capture, a diagnostics, an update and
//                a lifecycle method and records each outcome on its root ("ok", "missing"
//                or "error:<code>");
//   "halfStart": installs a root and a channel handler, then reports a failed start.
#include "toolkit/async/SharedFuture.h"
#include "toolkit/channels/MethodChannel.h"
#include "toolkit/core/Errors.h"
#include "toolkit/embedding/AppEntryPoint.h"
#include "toolkit/embedding/EmbeddingContext.h"
#include "toolkit/embedding/EmbeddingView.h"

#include <QCborValue>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

class ProbeRoot : public QWidget {
public:
    explicit ProbeRoot(toolkit::BinaryMessenger& messenger)
        : m_messenger(messenger) {
        setObjectName(QStringLiteral("probe-root"));
    }

    // Sends `method` on `channel` now; its outcome lands in the property named `method`.
    void call(const QString& channel, const QString& method) {
        auto& owned =
            m_channels.emplace_back(std::make_unique<toolkit::MethodChannel>(m_messenger, channel));
        auto reply = toolkit::SharedFuture<QCborValue>::fromTask(
            owned->invokeMethod(method, QCborValue(nullptr)));
        reply.then(this, [this, reply, method] {
            QString outcome = QStringLiteral("ok");
            try {
                reply.result();
            } catch (const toolkit::MissingPluginError&) {
                outcome = QStringLiteral("missing");
            } catch (const toolkit::ChannelError& error) {
                outcome = QStringLiteral("error:") + error.code();
            } catch (...) {
                outcome = QStringLiteral("failed");
            }
            setProperty(method.toUtf8().constData(), outcome);
        });
    }

    void listen(const QString& channel) {
        auto& owned =
            m_channels.emplace_back(std::make_unique<toolkit::MethodChannel>(m_messenger, channel));
        owned->setMethodCallHandler(
            [](toolkit::MethodCall) -> QCoro::Task<QCborValue> { co_return QCborValue(true); });
    }

private:
    toolkit::BinaryMessenger& m_messenger;
    std::vector<std::unique_ptr<toolkit::MethodChannel>> m_channels;
};

} // namespace

extern "C" Q_DECL_EXPORT int orvanta_app_main(toolkit::EmbeddingContext* context) {
    static_assert(std::is_same_v<decltype(&orvanta_app_main), AppEntryPointFunction>);
    toolkit::EmbeddingView& view = context->view();
    const QString mode = view.window()->property("probeMode").toString();
    auto* root = new ProbeRoot(context->messenger());
    view.setRootWidget(root);
    if (mode == QStringLiteral("halfStart")) {
        root->listen(QStringLiteral("probe/half-started"));
        return 4;
    }
    root->call(QStringLiteral("screen_capture_method"), QStringLiteral("checkPermissions"));
    root->call(QStringLiteral("com.orvanta.app/capture_diagnostics"),
               QStringLiteral("getSnapshot"));
    root->call(QStringLiteral("com.orvanta.app/desktop_update"), QStringLiteral("getCapabilities"));
    root->call(QStringLiteral("com.orvanta.app/desktop_update"), QStringLiteral("historySaved"));
    root->call(QStringLiteral("com.orvanta.app/application_lifecycle"),
               QStringLiteral("requestQuit"));
    return 0;
}
