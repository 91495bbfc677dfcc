#include "app/core/DetachedTask.h"

Q_LOGGING_CATEGORY(lcDetachedTask, "orvanta.app.views")

void detached::logFailure(const QString& what, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        qCWarning(lcDetachedTask).noquote()
            << what << QStringLiteral("failed:") << QString::fromStdString(error.what());
    } catch (...) {
        qCWarning(lcDetachedTask).noquote() << what << QStringLiteral("failed");
    }
}
