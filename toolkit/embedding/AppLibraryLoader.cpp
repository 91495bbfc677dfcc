/*
 * Loads the library, looks up its entry point by name and calls it with the context, in that
 * order. Each step that fails throws, so a normal return from start means the entry point answered
 * 0.
 */
#include "toolkit/embedding/AppLibraryLoader.h"

#include "toolkit/core/Errors.h"
#include "toolkit/embedding/AppEntryPoint.h"

#include <QCoreApplication>
#include <QDir>

namespace toolkit {

AppLibraryLoader::AppLibraryLoader(QString path)
    : m_path(std::move(path)) {}

// A program in /opt/x/bin gives /opt/x/lib/libApp.so. Qt needs the application object to exist
// before it can tell the program's folder.
QString AppLibraryLoader::defaultPath() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../lib/libApp.so"));
}

void AppLibraryLoader::start(EmbeddingContext& context) {
    // A second start skips the loading but calls the entry point again.
    if (!m_library.isLoaded()) {
        m_library.setFileName(m_path);
        if (!m_library.load()) {
            throw StateError(QStringLiteral("Cannot load the application library %1: %2")
                                 .arg(m_path, m_library.errorString()));
        }
    }
    const auto entry =
        reinterpret_cast<AppEntryPointFunction>(m_library.resolve(kAppEntryPointName));
    if (!entry) {
        throw StateError(QStringLiteral("The application library %1 has no entry point %2")
                             .arg(m_path, QString::fromLatin1(kAppEntryPointName)));
    }
    const int status = entry(&context);
    if (status != 0) {
        throw StateError(QStringLiteral("The application library %1 failed to start (status %2)")
                             .arg(m_path)
                             .arg(status));
    }
}

} // namespace toolkit
