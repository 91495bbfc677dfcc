// A library with the App entry point: it fills the view and greets the host.
#include "toolkit/channels/BinaryMessenger.h"
#include "toolkit/embedding/AppEntryPoint.h"
#include "toolkit/embedding/EmbeddingContext.h"
#include "toolkit/embedding/EmbeddingView.h"

#include <QLabel>

extern "C" Q_DECL_EXPORT int orvanta_app_main(toolkit::EmbeddingContext* context) {
    static_assert(std::is_same_v<decltype(&orvanta_app_main), AppEntryPointFunction>);
    toolkit::EmbeddingView& view = context->view();
    if (view.property("refuseStart").toBool()) {
        return 3;
    }
    auto* root = new QLabel(QStringLiteral("test app"));
    root->setObjectName(QStringLiteral("test-app-root"));
    view.setRootWidget(root);
    context->messenger().send(QStringLiteral("test/started"), QByteArrayLiteral("hello"));
    return 0;
}
