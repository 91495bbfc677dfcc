#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tools {

class SigningError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the install manifest of an installed tree and, given the maker's secret key, its
// detached Ed25519 signature. Without a key the manifest stays unsigned (a development
// install, reported as "adhoc").
class ManifestSigner {
public:
    struct KeyPair {
        QByteArray publicKey; // 32 raw bytes
        QByteArray secretKey; // 64 raw bytes
    };

    static KeyPair generateKeyPair();

    // The manifest bytes: identifier, team and the SHA-256 of every regular file under
    // `root` (symbolic links and the manifest's own files left out), keys sorted.
    static QByteArray buildManifest(const QString& root, const QString& identifier,
                                    const QString& teamId);
    static QByteArray sign(const QByteArray& message, const QByteArray& secretKey);

    // Writes share/orvanta/CodeSignature.json, and CodeSignature.sig when a key is given
    // (removing a stale one when not). Throws SigningError.
    static void writeManifest(const QString& root, const QString& identifier, const QString& teamId,
                              const std::optional<QByteArray>& secretKey);
};

} // namespace tools
