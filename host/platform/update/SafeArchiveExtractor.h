#pragma once

#include <QString>

#include <cstdint>

namespace host {

// Unpacks a downloaded (already verified) archive into an empty folder, streamed block by
// block. Refused, with nothing written outside the folder: absolute names, ".." anywhere,
// symbolic links that could lead out of the folder, hard links to anything outside it,
// device files, fifos and sockets, more unpacked bytes than the cap (counted as they are
// written, so an archive that lies about its sizes is stopped too) and more entries than the
// entry cap. Modes are kept without group and world write, setuid and setgid; an entry for
// the folder itself ("./") is skipped.
class SafeArchiveExtractor {
public:
    enum class Outcome {
        extracted,
        unsafeEntry,
        tooLarge,
        tooManyEntries,
        malformed,
        writeFailed,
        diskFull
    };

    struct Result {
        Outcome outcome = Outcome::malformed;
        std::uint64_t unpackedBytes = 0;
        // The entry that was refused, for the log.
        QString entry;
    };

    static constexpr std::uint64_t kLargestUnpacked = std::uint64_t(2) << 30;
    // Far above any release's file count; a small archive of empty files stops long before
    // it fills the disk's inodes.
    static constexpr std::uint64_t kMostEntries = 10000;

    // `destination` must exist; it is resolved before anything is written.
    static Result extract(const QString& archivePath, const QString& destination,
                          std::uint64_t largestUnpacked = kLargestUnpacked,
                          std::uint64_t mostEntries = kMostEntries);

    // Whether a relative name stays inside the folder: not absolute, no "..", not empty.
    static bool isContainedName(const QString& name);
    // Whether a link at `linkName` pointing at `target` resolves inside the folder whatever
    // other links in the folder point at: relative, ".." only in front and never above the
    // top.
    static bool isContainedLink(const QString& linkName, const QString& target);
};

} // namespace host
