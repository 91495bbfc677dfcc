#pragma once

#include "host/platform/CodeIdentityProvider.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace host {

// The code identity of an installed copy, from its signed install manifest:
// share/orvanta/CodeSignature.json lists the SHA-256 of every file, and CodeSignature.sig is
// the maker's Ed25519 signature of those exact bytes. Signed and intact gives "developerId"
// with the manifest's team; intact without a signature gives "adhoc"; anything else
// "unknown". File hashes are cached by (device, inode, size, mtime, ctime), so a changed or
// re-signed file is hashed again at the next call and an unchanged one is not.
class InstallManifestIdentity final : public CodeIdentityProvider {
public:
    static constexpr const char* kManifestPath = "share/orvanta/CodeSignature.json";
    static constexpr const char* kSignaturePath = "share/orvanta/CodeSignature.sig";
    static constexpr const char* kExecutableEntry = "bin/orvanta";

    // `runningExecutable` is hashed in place of bin/orvanta so the code that runs is the code
    // checked. `publicKey` holds the 32 raw bytes of the maker's key.
    InstallManifestIdentity(QString installRoot, QString runningExecutable, QByteArray publicKey);

    SigningIdentity currentSigningIdentity() override;

    // The canonical requirement whose SHA-256 is reported as the requirement hash.
    static QString requirementText(const QString& identifier, const QString& teamId,
                                   const QByteArray& publicKey);

private:
    struct FileStamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t mtimeSec = 0;
        std::int64_t mtimeNsec = 0;
        std::int64_t ctimeSec = 0;
        std::int64_t ctimeNsec = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct CachedHash {
        FileStamp stamp;
        QByteArray hexDigest;
    };

    std::optional<QByteArray> fileDigest(const QString& path);

    QString m_installRoot;
    QString m_runningExecutable;
    QByteArray m_publicKey;
    std::map<QString, CachedHash> m_cache;
};

} // namespace host
