/*
 * Turns each folder request into a QStandardPaths location, and ensure() looks it up, creates it
 * and returns its absolute path. Nothing is cached, so a folder deleted while the program runs is
 * made again at the next request.
 */
#include "toolkit/plugins/path_provider/StandardPathProvider.h"

#include "toolkit/core/Errors.h"

#include <QDir>

namespace toolkit {

QString StandardPathProvider::applicationDocumentsDirectory() const {
    return ensure(QStandardPaths::AppDataLocation);
}

QString StandardPathProvider::applicationSupportDirectory() const {
    return ensure(QStandardPaths::AppDataLocation);
}

QString StandardPathProvider::applicationCacheDirectory() const {
    return ensure(QStandardPaths::CacheLocation);
}

QString StandardPathProvider::temporaryDirectory() const {
    return ensure(QStandardPaths::TempLocation);
}

QString StandardPathProvider::ensure(QStandardPaths::StandardLocation location) {
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty()) {
        throw StateError(QStringLiteral("No writable standard folder of kind %1")
                             .arg(static_cast<int>(location)));
    }
    // mkpath() also succeeds when the folder already exists, so false means there is no folder to
    // hand out.
    if (!QDir().mkpath(path)) {
        throw StateError(QStringLiteral("Cannot create the folder ") + path);
    }
    return QDir(path).absolutePath();
}

} // namespace toolkit
