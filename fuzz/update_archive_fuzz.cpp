// The update archive: listed and unpacked into a scratch folder. Whatever the archive holds,
// nothing may appear beside the destination folder.
#include "fuzz/FuzzSupport.h"
#include "host/platform/update/SafeArchiveExtractor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir scratch;
    const QDir top(scratch.path());
    const QString archive = top.filePath(QStringLiteral("update.tar.gz"));
    const QString destination = top.filePath(QStringLiteral("staging/unpacked"));
    QFile file(archive);
    if (!top.mkpath(destination) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(fuzzsupport::bytes(data, size)) != qint64(size)) {
        std::abort();
    }
    file.close();
    (void)host::SafeArchiveExtractor::extract(archive, destination, 1 << 20);
    const QStringList beside =
        QDir(top.filePath(QStringLiteral("staging")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QStringList atTop =
        top.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (beside != QStringList{QStringLiteral("unpacked")} ||
        atTop != QStringList{QStringLiteral("staging"), QStringLiteral("update.tar.gz")}) {
        std::abort(); // the archive wrote outside the folder it was unpacked into
    }
    // Links are removed, never followed.
    QDir(destination).removeRecursively();
    return 0;
}
