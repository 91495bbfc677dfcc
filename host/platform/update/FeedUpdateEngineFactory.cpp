/*
 * Packs the settings of the running program into a function that, once called with a delegate,
 * fills a Setup with the Posix and Qt parts and builds the engine from it.
 */
#include "host/platform/update/FeedUpdateEngineFactory.h"

#include "host/platform/update/FeedUpdateEngine.h"
#include "host/platform/update/QtUpdateUserDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace host {

UpdateEngineFactory FeedUpdateEngineFactory::make(const BundleInfo& bundle,
                                                  const UpdateTrustSettings& trust,
                                                  std::function<void()> requestTermination) {
    // Captured by copy, because the returned function may run after the arguments of make are
    // gone.
    return [bundle, trust, requestTermination](UpdateEngineDelegate& delegate) {
        // Only trustedURL is asked of these checks; it reads the settings alone.
        const UpdateTrustChecks urls(trust, bundle, nullptr, nullptr, QString());
        FeedUpdateEngine::Setup setup;
        // Set before the helper's path, which is built from it further down; canonicalFilePath
        // resolves links and gives an empty string when the folder does not exist.
        setup.installRoot = QFileInfo(bundle.location()).canonicalFilePath();
        setup.publicKey = QByteArray::fromBase64(trust.feedPublicKey.toLatin1());
        setup.trustedUrl = [urls](const QUrl& url) { return urls.trustedURL(url); };
        setup.files = std::make_unique<PosixStagingFileSystem>();
        setup.userDriver = std::make_unique<QtUpdateUserDriver>();
        setup.helper = std::make_unique<ProcessUpdateHelperLauncher>(
            QDir(setup.installRoot)
                .filePath(QStringLiteral("bin/") + ProcessUpdateHelperLauncher::kHelperName));
        setup.requestTermination = requestTermination;
        setup.processId = QCoreApplication::applicationPid();
        return std::make_unique<FeedUpdateEngine>(delegate, std::move(setup));
    };
}

} // namespace host
