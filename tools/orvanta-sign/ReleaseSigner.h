#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tools {

// Makes a release from an installed tree: the archive (a gzip-compressed tar of the tree,
// paths relative to its top), the archive's Ed25519 signature over its SHA-512 digest, and a
// one-release feed signed as a whole.
class ReleaseSigner {
public:
    struct FeedRelease {
        QString version;
        QString build;
        QString url;
        QString minimumSystemVersion;
        QString maximumSystemVersion;
        QString releaseNotesLink;
        std::uint64_t size = 0;
        QByteArray signature; // 64 raw bytes
    };

    // Writes the archive of `root` to `archivePath` (which must not exist). Regular files,
    // folders and symbolic links only; throws SigningError on anything else.
    static void writeArchive(const QString& root, const QString& archivePath);
    // The prehashed signature of the file, read in blocks.
    static QByteArray signFile(const QString& path, const QByteArray& secretKey);
    // The feed document with its closing signature comment.
    static QByteArray buildFeed(const FeedRelease& release, const QByteArray& secretKey);
};

} // namespace tools
