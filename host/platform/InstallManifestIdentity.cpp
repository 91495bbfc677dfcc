/*
 * Works out the signing identity of the installed copy by checking its files against the manifest,
 * then the manifest against its signature. The manifest is read once per call, and the same bytes
 * are parsed and later verified. Each listed file must match before the signature is looked at, so
 * a changed file gives "unknown" with or without a signature. File digests come from a cache held
 * by the object, while manifest and signature are read again when needed.
 */
#include "host/platform/InstallManifestIdentity.h"

#include "host/platform/FileDigest.h"
#include "toolkit/core/BoundedJson.h"

#include <QFile>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <sys/stat.h>

namespace {

// The limit applies to the signature file as well as the manifest; a file of exactly this size is
// still accepted.
constexpr qint64 kMaxManifestBytes = 4 * 1024 * 1024;

QByteArray toHex(const unsigned char* bytes, std::size_t length) {
    return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length)).toHex();
}

std::optional<QByteArray> readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxManifestBytes) {
        return std::nullopt;
    }
    return file.readAll();
}

// A manifest entry must name a file inside the install folder.
bool isSafeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return false;
    }
    // Checks each part between slashes: "share/../x" fails at its second part. The loop runs while
    // start <= size so that a trailing slash is caught: for "a/", start becomes 2, equal to the
    // size, and the empty last part is refused.
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string part =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

// Accepts lowercase only, because sha256Hex() writes lowercase and the digests are compared byte
// by byte. The 64 digits stand for 32 bytes.
bool isHexDigest(const std::string& text) {
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace host {

InstallManifestIdentity::InstallManifestIdentity(QString installRoot, QString runningExecutable,
                                                 QByteArray publicKey)
    : m_installRoot(std::move(installRoot))
    , m_runningExecutable(std::move(runningExecutable))
    , m_publicKey(std::move(publicKey)) {
    // sodium_init() returns 1 when the library is already set up, so only a negative result is a
    // failure. The emptied key then fails the length check, and a signed copy reports "unknown".
    if (sodium_init() < 0) {
        m_publicKey.clear();
    }
}

QString InstallManifestIdentity::requirementText(const QString& identifier, const QString& teamId,
                                                 const QByteArray& publicKey) {
    // The hash of this text is reported, so a change in wording, spacing or order changes it for
    // each signed copy. The single arg() call fills the places in one pass, so a "%2" inside the
    // identifier is not replaced.
    return QStringLiteral("identifier \"%1\" and team \"%2\" and key \"%3\"")
        .arg(identifier, teamId, QString::fromLatin1(publicKey.toBase64()));
}

std::optional<QByteArray> InstallManifestIdentity::fileDigest(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // stat() follows symbolic links, so the stamp describes the file that is hashed, not the link.
    // Folders and devices are refused.
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // The ctime is part of the stamp because a program can set mtime back after changing a file of
    // the same size.
    const FileStamp stamp{static_cast<std::uint64_t>(info.st_dev),
                          static_cast<std::uint64_t>(info.st_ino),
                          static_cast<std::int64_t>(info.st_size),
                          static_cast<std::int64_t>(info.st_mtim.tv_sec),
                          static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                          static_cast<std::int64_t>(info.st_ctim.tv_sec),
                          static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
    const auto cached = m_cache.find(path);
    if (cached != m_cache.end() && cached->second.stamp == stamp) {
        return cached->second.hexDigest;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    std::optional<QByteArray> hex = sha256Hex(file);
    if (!hex) {
        return std::nullopt;
    }
    // Only a completed hash is stored, replacing the older entry for this path; a failed read is
    // tried again at the next call.
    m_cache[path] = CachedHash{stamp, *hex};
    return hex;
}

SigningIdentity InstallManifestIdentity::currentSigningIdentity() {
    const SigningIdentity unknown;
    const auto manifestBytes =
        readSmallFile(m_installRoot + QLatin1Char('/') + QLatin1String(kManifestPath));
    if (!manifestBytes) {
        return unknown;
    }
    const nlohmann::json manifest = toolkit::BoundedJson::parse(*manifestBytes);
    if (!manifest.is_object()) {
        return unknown;
    }
    const auto identifier = manifest.find("identifier");
    const auto files = manifest.find("files");
    // An empty file list is refused, since the loop below would then pass without checking
    // anything.
    if (identifier == manifest.end() || !identifier->is_string() || files == manifest.end() ||
        !files->is_object() || files->empty()) {
        return unknown;
    }
    for (const auto& [relative, expected] : files->items()) {
        if (!isSafeRelativePath(relative) || !expected.is_string() ||
            !isHexDigest(expected.get<std::string>())) {
            return unknown;
        }
        const QString path = relative == kExecutableEntry ? m_runningExecutable
                                                          : m_installRoot + QLatin1Char('/') +
                                                                QString::fromStdString(relative);
        const auto digest = fileDigest(path);
        if (!digest || *digest != QByteArray::fromStdString(expected.get<std::string>())) {
            return unknown;
        }
    }

    const QString signaturePath = m_installRoot + QLatin1Char('/') + QLatin1String(kSignaturePath);
    // Only a signature path that does not exist leads to "adhoc". A signature that is there but
    // cannot be read, decoded or verified gives "unknown".
    if (!QFile::exists(signaturePath)) {
        SigningIdentity adhoc;
        adhoc.flavor = QStringLiteral("adhoc");
        return adhoc;
    }
    const auto signatureText = readSmallFile(signaturePath);
    if (!signatureText) {
        return unknown;
    }
    // Decoding stops at any character outside Base64, so a line break at the end of the file has
    // to be trimmed first.
    const auto decoded = QByteArray::fromBase64Encoding(signatureText->trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const auto team = manifest.find("teamId");
    // The lengths are checked before the raw pointers reach libsodium, which reads 64 signature
    // bytes and 32 key bytes without knowing the buffer sizes. A 64-byte signature is 88 Base64
    // characters.
    if (!decoded || decoded.decoded.size() != crypto_sign_BYTES ||
        m_publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        sodium_is_zero(reinterpret_cast<const unsigned char*>(m_publicKey.constData()),
                       static_cast<std::size_t>(m_publicKey.size())) ||
        team == manifest.end() || !team->is_string() || team->get<std::string>().empty()) {
        return unknown;
    }
    // Zero means the signature matches. The raw bytes are verified, not the parsed JSON, so even a
    // change of white space breaks the signature.
    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
            reinterpret_cast<const unsigned char*>(manifestBytes->constData()),
            static_cast<unsigned long long>(manifestBytes->size()),
            reinterpret_cast<const unsigned char*>(m_publicKey.constData())) != 0) {
        return unknown;
    }
    SigningIdentity signedIdentity;
    signedIdentity.flavor = QStringLiteral("developerId");
    signedIdentity.teamId = QString::fromStdString(team->get<std::string>());
    const QByteArray requirement =
        requirementText(QString::fromStdString(identifier->get<std::string>()),
                        *signedIdentity.teamId, m_publicKey)
            .toUtf8();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(requirement.constData()),
                       static_cast<unsigned long long>(requirement.size()));
    signedIdentity.drHash = QString::fromLatin1(toHex(digest, sizeof digest));
    return signedIdentity;
}

} // namespace host
