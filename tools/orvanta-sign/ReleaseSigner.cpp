/*
 * Turns an installed tree into a compressed tar, signs a file, and writes the update feed that
 * carries the result. The methods share no state, so the caller passes data along: the file from
 * writeArchive goes through signFile, and its size and signature are put in a FeedRelease before
 * buildFeed runs. The feed thus holds two signatures, one for the archive and one over the feed
 * text itself. Failures detected here are thrown as SigningError.
 */
#include "tools/orvanta-sign/ReleaseSigner.h"

#include "host/platform/update/UpdateFeedReader.h"
#include "host/platform/update/UpdateSignature.h"
#include "tools/orvanta-sign/ManifestSigner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QXmlStreamWriter>

#include <archive.h>
#include <archive_entry.h>

#include <sodium.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

namespace {

// Frees the writer on each way out, including a throw halfway through the tree. The status is
// dropped here, so writeArchive closes the archive itself first.
struct ReleaseArchiveCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ReleaseEntryCloser {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// libarchive reports trouble as negative numbers: a warning (-20) passes, while failed (-25) and
// fatal (-30) throw. The text is taken from the writer, which must still be alive.
void releaseCheck(archive* writer, int status) {
    if (status < ARCHIVE_WARN) {
        throw tools::SigningError(std::string("archive: ") + archive_error_string(writer));
    }
}

void releaseAddEntry(archive* writer, const QString& path, const QString& name) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat describes a link itself rather than its target, so a link stays a link in the archive,
    // even a dangling one.
    if (::lstat(native.constData(), &info) != 0) {
        throw tools::SigningError("cannot read " + name.toStdString());
    }
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) {
        throw tools::SigningError("not a file, folder or link: " + name.toStdString());
    }
    std::unique_ptr<archive_entry, ReleaseEntryCloser> entry(archive_entry_new());
    // This copies mode, size and times, but the builder's uid and gid too, so the owner fields
    // must be reset after it.
    archive_entry_copy_stat(entry.get(), &info);
    archive_entry_set_pathname(entry.get(), name.toUtf8().constData());
    // Who built it is nobody's business on the user's machine.
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    archive_entry_set_uname(entry.get(), "");
    archive_entry_set_gname(entry.get(), "");
    if (S_ISLNK(info.st_mode)) {
        std::vector<char> target(4096);
        // readlink adds no terminator. Reading at most 4095 bytes keeps index `length` inside the
        // buffer for the zero set below.
        const ssize_t length = ::readlink(native.constData(), target.data(), target.size() - 1);
        if (length < 0) {
            throw tools::SigningError("cannot read the link " + name.toStdString());
        }
        target[static_cast<std::size_t>(length)] = '\0';
        archive_entry_set_symlink(entry.get(), target.data());
    }
    releaseCheck(writer, archive_write_header(writer, entry.get()));
    // Only regular files have a body after the header. One of 2,500,000 bytes goes out as two
    // blocks of 1,048,576 and one of 402,848; an empty one ends at the first read.
    if (S_ISREG(info.st_mode)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw tools::SigningError("cannot read " + name.toStdString());
        }
        std::vector<char> block(1 << 20);
        for (;;) {
            const qint64 read = file.read(block.data(), qint64(block.size()));
            if (read < 0) {
                throw tools::SigningError("cannot read " + name.toStdString());
            }
            if (read == 0) {
                break;
            }
            // Unlike the calls given to releaseCheck, this one returns a byte count, so success
            // means equality with `read`.
            if (archive_write_data(writer, block.data(), std::size_t(read)) != read) {
                throw tools::SigningError(std::string("archive: ") + archive_error_string(writer));
            }
        }
    }
}

} // namespace

namespace tools {

void ReleaseSigner::writeArchive(const QString& root, const QString& archivePath) {
    if (QFile::exists(archivePath)) {
        throw SigningError("the archive file exists already");
    }
    const QDir top(root);
    if (!top.exists()) {
        throw SigningError("no such folder");
    }
    // The walk finishes before the archive file is created, so an archivePath inside `root` does
    // not list itself.
    QStringList names;
    // Hidden brings in dot files. System brings in dangling links, and also sockets and devices,
    // which releaseAddEntry then refuses instead of their being silently skipped. Linked folders
    // are not entered.
    QDirIterator walk(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        names.append(top.relativeFilePath(walk.next()));
    }
    // Sorted, so a folder comes before what it holds and equal trees give equal archives.
    names.sort();
    std::unique_ptr<archive, ReleaseArchiveCloser> writer(archive_write_new());
    // Format and filter must be set before the archive is opened.
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_add_filter_gzip(writer.get());
    releaseCheck(writer.get(), archive_write_open_filename(
                                   writer.get(), QFile::encodeName(archivePath).constData()));
    for (const QString& name : names) {
        releaseAddEntry(writer.get(), top.filePath(name), name);
    }
    // Closing writes the end of the tar and the last compressed bytes, so a full disk may show
    // only here.
    releaseCheck(writer.get(), archive_write_close(writer.get()));
}

QByteArray ReleaseSigner::signFile(const QString& path, const QByteArray& secretKey) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw SigningError("cannot read the archive");
    }
    host::StreamingSignature stream;
    std::vector<char> block(1 << 20);
    for (;;) {
        const qint64 read = file.read(block.data(), qint64(block.size()));
        if (read < 0) {
            throw SigningError("cannot read the archive");
        }
        if (read == 0) {
            break;
        }
        // The signature covers what was fed so far, so sign() must wait for the end of the file; a
        // read error throws before it.
        stream.update(block.data(), std::size_t(read));
    }
    return stream.sign(secretKey);
}

QByteArray ReleaseSigner::buildFeed(const FeedRelease& release, const QByteArray& secretKey) {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    xml.setAutoFormatting(true);
    const QString ns = host::UpdateFeedReader::kNamespace;
    xml.writeStartDocument();
    // Declared before the first element, the namespace lands on `rss`, and the elements below
    // reuse its prefix.
    xml.writeNamespace(ns, QStringLiteral("orvanta"));
    xml.writeStartElement(QStringLiteral("rss"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("channel"));
    xml.writeTextElement(QStringLiteral("title"), QStringLiteral("Orvanta"));
    xml.writeStartElement(QStringLiteral("item"));
    xml.writeTextElement(QStringLiteral("title"), QStringLiteral("Version ") + release.version);
    xml.writeTextElement(ns, QStringLiteral("version"), release.version);
    xml.writeTextElement(ns, QStringLiteral("build"), release.build);
    // An empty optional field leaves its element out rather than writing an empty one.
    if (!release.minimumSystemVersion.isEmpty()) {
        xml.writeTextElement(ns, QStringLiteral("minimumSystemVersion"),
                             release.minimumSystemVersion);
    }
    if (!release.maximumSystemVersion.isEmpty()) {
        xml.writeTextElement(ns, QStringLiteral("maximumSystemVersion"),
                             release.maximumSystemVersion);
    }
    xml.writeTextElement(ns, QStringLiteral("size"), QString::number(release.size));
    xml.writeTextElement(ns, QStringLiteral("edSignature"),
                         QString::fromLatin1(release.signature.toBase64()));
    if (!release.releaseNotesLink.isEmpty()) {
        xml.writeTextElement(ns, QStringLiteral("releaseNotesLink"), release.releaseNotesLink);
    }
    xml.writeStartElement(QStringLiteral("enclosure"));
    xml.writeAttribute(QStringLiteral("url"), release.url);
    xml.writeAttribute(QStringLiteral("length"), QString::number(release.size));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("application/gzip"));
    xml.writeEndElement();
    // Also closes `item`, `channel` and `rss`, which are still open.
    xml.writeEndDocument();
    // This newline belongs to the signed bytes. Nothing may touch `body` after signing, as even
    // changed whitespace breaks the signature.
    body.append('\n');
    // libsodium gets only a pointer and reads 64 bytes from it, so a shorter key would be read
    // past its end.
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES) {
        throw SigningError("not a secret key");
    }
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(body.constData()),
                         static_cast<unsigned long long>(body.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    // The signature line follows the bytes it covers and is not covered itself. Its prefix and
    // suffix come from UpdateFeedReader, so writer and reader share one definition.
    return body + host::UpdateFeedReader::kSignaturePrefix + signature.toBase64() +
           host::UpdateFeedReader::kSignatureSuffix + '\n';
}

} // namespace tools
