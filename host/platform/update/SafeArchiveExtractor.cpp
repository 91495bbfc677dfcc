/*
 * Streams a compressed tar from a libarchive reader to a libarchive disk writer, checking each
 * entry between the two. Names and link targets are judged as the archive spells them, then names
 * are rewritten to absolute paths under the resolved destination before the writer sees them. Two
 * limits, on bytes and on entries, run across the whole archive. The first refusal or failure ends
 * the run, and what was unpacked until then stays on disk for the caller to remove.
 */
#include "host/platform/update/SafeArchiveExtractor.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace {

// Lets unique_ptr free the handle on every early return of extract; the writer's closer below does
// the same.
struct ArchiveReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadCloser>;
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteCloser>;

// Brings different spellings of a path to one form: "a//b/./c" gives a, b, c, and "./" gives an
// empty list. ".." is kept for the callers to judge.
QStringList extractSegments(const QString& name) {
    QStringList segments = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    segments.removeAll(QStringLiteral("."));
    return segments;
}

// Whether `name`, or a folder on its way, is one of the links made so far.
bool extractPassesLink(const QString& name, const QSet<QString>& links) {
    // Grows one folder at a time: with "a/b" among the links, "a/b/c" is tried as "a", then as
    // "a/b", which matches. The set must hold names in the same joined form.
    QString prefix;
    for (const QString& segment : extractSegments(name)) {
        prefix += (prefix.isEmpty() ? QString() : QStringLiteral("/")) + segment;
        if (links.contains(prefix)) {
            return true;
        }
    }
    return false;
}

// An exhausted quota counts as a full disk; other write errors are reported as writeFailed.
host::SafeArchiveExtractor::Outcome extractWriteFailure(archive* writer) {
    const int error = archive_errno(writer);
    return error == ENOSPC || error == EDQUOT ? host::SafeArchiveExtractor::Outcome::diskFull
                                              : host::SafeArchiveExtractor::Outcome::writeFailed;
}

} // namespace

namespace host {

// Purely a check of the text, without a look at the disk. "a/../b" is refused although it would
// end inside, and "./" is refused because no segment is left.
bool SafeArchiveExtractor::isContainedName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) {
        return false;
    }
    const QStringList segments = extractSegments(name);
    return !segments.isEmpty() && !segments.contains(QStringLiteral(".."));
}

// For a link at "lib/x/l" the depth is 2, so "../../bin" is accepted (2, 1, 0), "../../../bin" is
// refused when the depth falls to -1, and "bin/../y" is refused because its ".." follows a name.
bool SafeArchiveExtractor::isContainedLink(const QString& linkName, const QString& target) {
    if (!isContainedName(linkName) || target.isEmpty() || target.startsWith(QLatin1Char('/'))) {
        return false;
    }
    // The folder the link sits in is a real one (nothing is written through a link), so
    // leading ".." climb exactly that many real folders. A ".." after a name could climb out
    // of whatever that name links to, so it is not allowed.
    qsizetype depth = extractSegments(linkName).size() - 1;
    bool climbing = true;
    for (const QString& segment : extractSegments(target)) {
        if (segment == QStringLiteral(".")) {
            continue;
        }
        if (segment == QStringLiteral("..")) {
            if (!climbing || --depth < 0) {
                return false;
            }
        } else {
            climbing = false;
        }
    }
    return true;
}

SafeArchiveExtractor::Result SafeArchiveExtractor::extract(const QString& archivePath,
                                                           const QString& destination,
                                                           std::uint64_t largestUnpacked,
                                                           std::uint64_t mostEntries) {
    Result result;
    // Written by absolute names under the resolved folder, so the refusal of links on the
    // way in counts from a real path.
    char* resolved = ::realpath(QFile::encodeName(destination).constData(), nullptr);
    if (resolved == nullptr) {
        result.outcome = Outcome::writeFailed;
        return result;
    }
    // The trailing slash lets entry names be appended directly below.
    const QByteArray root = QByteArray(resolved) + '/';
    std::free(resolved);

    ArchiveReader reader(archive_read_new());
    // Formats and filters not enabled here are not recognised, so such an archive ends as
    // malformed.
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_zstd(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(),
                                   1 << 20) != ARCHIVE_OK) {
        result.outcome = Outcome::malformed;
        return result;
    }
    // The symlink flag makes the writer refuse to go through a link already on disk, which
    // isContainedLink relies on when it counts folders. The no-overwrite flag keeps a later entry
    // from replacing an unpacked file. The permission flag applies modes exactly, regardless of
    // the umask.
    ArchiveWriter writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);

    // A hard link to a link would copy its target to another depth: refused.
    QSet<QString> links;
    archive_entry* entry = nullptr;
    // Entries for the folder itself are not counted. With a cap of 10000, the 10001st entry ends
    // the run.
    std::uint64_t entries = 0;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // libarchive's codes grow more negative with severity, so warnings pass here and in the
        // checks below, while failures stop the run.
        if (status < ARCHIVE_WARN) {
            result.outcome = Outcome::malformed;
            return result;
        }
        const QString name = QString::fromUtf8(archive_entry_pathname(entry));
        // Set before the checks, so a refusal names its entry; cleared again on success.
        result.entry = name;
        const mode_t type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        // "./" is the folder itself, which exists already and keeps its own mode.
        if (type == AE_IFDIR && hardlink == nullptr && !name.startsWith(QLatin1Char('/')) &&
            extractSegments(name).isEmpty()) {
            continue;
        }
        // Empty files cost no bytes but each takes an inode.
        if (++entries > mostEntries) {
            result.outcome = Outcome::tooManyEntries;
            return result;
        }
        if (!isContainedName(name)) {
            result.outcome = Outcome::unsafeEntry;
            return result;
        }
        // The target of a hard link is named from the top of the archive, not from the link's own
        // folder, so it is checked like an entry name and gets the root prefix too.
        if (hardlink != nullptr) {
            const QString target = QString::fromUtf8(hardlink);
            if (!isContainedName(target) || extractPassesLink(target, links)) {
                result.outcome = Outcome::unsafeEntry;
                return result;
            }
            archive_entry_set_hardlink(entry, (root + hardlink).constData());
        } else if (type == AE_IFLNK) {
            // Unlike a hard link's, this target is written unchanged and resolves from the link's
            // own folder, so it is checked together with the link's name.
            const char* target = archive_entry_symlink(entry);
            if (target == nullptr || !isContainedLink(name, QString::fromUtf8(target))) {
                result.outcome = Outcome::unsafeEntry;
                return result;
            }
            // Stored in normalised form, because extractPassesLink compares joined segments.
            links.insert(extractSegments(name).join(QLatin1Char('/')));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            result.outcome = Outcome::unsafeEntry;
            return result;
        }
        // Announced sizes count first, so a bomb that says what it is ends before a byte.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
            result.unpackedBytes + std::uint64_t(archive_entry_size(entry)) > largestUnpacked) {
            result.outcome = Outcome::tooLarge;
            return result;
        }
        // Done only after the checks, which need the relative name: an absolute one would be
        // refused.
        archive_entry_set_pathname(entry, (root + archive_entry_pathname(entry)).constData());
        // Nothing unpacked is writable by others, setuid or setgid.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        // The mask above has already turned a mode of 04775 into 0755 and 0666 into 0644.
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            result.outcome = extractWriteFailure(writer.get());
            return result;
        }
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF) {
                break;
            }
            if (read < ARCHIVE_WARN) {
                result.outcome = Outcome::malformed;
                return result;
            }
            // Added before the write, so the block that crosses the cap is not written. A total of
            // exactly the cap is still accepted.
            result.unpackedBytes += size;
            if (result.unpackedBytes > largestUnpacked) {
                result.outcome = Outcome::tooLarge;
                return result;
            }
            // The offset is passed on because blocks of a sparse file may leave gaps between them.
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
                result.outcome = extractWriteFailure(writer.get());
                return result;
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            result.outcome = extractWriteFailure(writer.get());
            return result;
        }
    }
    // Closing applies the folder times and modes that libarchive put off until the contents were
    // in place, so a failure here still fails the extraction.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        result.outcome = extractWriteFailure(writer.get());
        return result;
    }
    result.entry.clear();
    result.outcome = Outcome::extracted;
    return result;
}

} // namespace host
