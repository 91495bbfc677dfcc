/*
 * Records the SHA-256 of the regular files under a folder in a JSON manifest and signs the
 * manifest's bytes with libsodium. writeManifest() drives the rest: it builds the manifest from
 * the files on disk, signs those exact bytes if it has a key, and writes the results back under
 * the same folder. The folder must be in its final state before that call, because a file changed
 * later no longer matches its recorded digest.
 */
#include "tools/orvanta-sign/ManifestSigner.h"

#include "host/platform/FileDigest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace tools {

namespace {

// Relative to the root and with forward slashes, the form in which QDir gives the paths they are
// compared with.
const QString kManifest = QStringLiteral("share/orvanta/CodeSignature.json");
const QString kSignature = QStringLiteral("share/orvanta/CodeSignature.sig");

void ensureSodium() {
    // Repeated calls are harmless: libsodium returns 1 when it is already initialised, and only a
    // negative result is a failure.
    if (sodium_init() < 0) {
        throw SigningError("libsodium failed to initialise");
    }
}

std::string fileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw SigningError("cannot read " + path.toStdString());
    }
    const std::optional<QByteArray> hex = host::sha256Hex(file);
    if (!hex) {
        throw SigningError("cannot read " + path.toStdString());
    }
    return hex->toStdString();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // The result is not needed: if the folder could not be made, opening the file below fails and
    // throws.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a short write
    // leaves the earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw SigningError("cannot write " + path.toStdString());
    }
}

} // namespace

ManifestSigner::KeyPair ManifestSigner::generateKeyPair() {
    ensureSodium();
    KeyPair pair{QByteArray(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized),
                 QByteArray(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized)};
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char*>(pair.secretKey.data()));
    return pair;
}

QByteArray ManifestSigner::buildManifest(const QString& root, const QString& identifier,
                                         const QString& teamId) {
    ensureSodium();
    const QDir base(root);
    if (!base.exists()) {
        throw SigningError("no such folder: " + root.toStdString());
    }
    nlohmann::json files = nlohmann::json::object();
    // Hidden and System are asked for so that dot files are listed too, not silently left out of
    // the manifest.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // isFile() follows links, so the first test is the one that drops a link to a regular
        // file; the second drops special files that System lets in.
        if (info.isSymLink() || !info.isFile()) {
            continue;
        }
        const QString relative = base.relativeFilePath(path);
        // The manifest cannot contain its own digest, and the signature is made from the manifest.
        // Leaving both out also lets a second run over a signed folder give the same list.
        if (relative == kManifest || relative == kSignature) {
            continue;
        }
        // The JSON object keeps its keys sorted, so the order in which the iterator visits files
        // does not change the output.
        files[relative.toStdString()] = fileDigest(path);
    }
    if (files.empty()) {
        throw SigningError("nothing to sign under " + root.toStdString());
    }
    nlohmann::json manifest = {{"identifier", identifier.toStdString()},
                               {"teamId", teamId.toStdString()},
                               {"files", files}};
    // The signature covers this text byte for byte, including the indentation and the last
    // newline, so reformatting the manifest invalidates it.
    return QByteArray::fromStdString(manifest.dump(2) + "\n");
}

QByteArray ManifestSigner::sign(const QByteArray& message, const QByteArray& secretKey) {
    ensureSodium();
    // libsodium gets a bare pointer and reads a fixed length from it, so a shorter array would be
    // read past its end.
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES) {
        throw SigningError("the secret key must be 64 bytes");
    }
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
}

void ManifestSigner::writeManifest(const QString& root, const QString& identifier,
                                   const QString& teamId,
                                   const std::optional<QByteArray>& secretKey) {
    const QByteArray manifest = buildManifest(root, identifier, teamId);
    const QString signaturePath = root + QLatin1Char('/') + kSignature;
    if (secretKey) {
        // Signing comes before either write, so a key of the wrong size throws while the files on
        // disk are still untouched.
        const QByteArray signature = sign(manifest, *secretKey);
        writeFile(root + QLatin1Char('/') + kManifest, manifest);
        writeFile(signaturePath, signature.toBase64() + '\n');
    } else {
        // An old signature would not match the new manifest. It is removed first, so a failed
        // write does not leave the two side by side.
        QFile::remove(signaturePath);
        writeFile(root + QLatin1Char('/') + kManifest, manifest);
    }
}

} // namespace tools
