/*
 * Protects the store's file by moving it aside or copying it. setAsideNonRegular needs only a path
 * and has to run before SQLite opens it, passesQuickCheck needs an open connection, and keepCopy
 * is for a file that failed that check. Moves and new copies both take their names from
 * datedSibling. A failed move or copy throws, whereas a failed check is answered as false.
 */
#include "app/core/database/DatabaseFileGuard.h"

#include "toolkit/core/RegularFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Statement.h>

#include <stdexcept>

namespace {

// The -shm index is left out because SQLite can rebuild it from the write-ahead log.
constexpr const char* kSidecars[] = {"-journal", "-wal"};

QString datedSibling(const QString& path, const QString& kind) {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString name = path + QLatin1Char('.') + kind + QLatin1Char('-') + stamp;
    // A name already taken within the same second gets a counter: after db.sqlite.damaged-STAMP
    // comes db.sqlite.damaged-STAMP-2, then -3.
    for (int n = 2; QFileInfo::exists(name); ++n) {
        name = path + QStringLiteral(".%1-%2-%3").arg(kind, stamp).arg(n);
    }
    return name;
}

std::optional<QByteArray> fileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        return std::nullopt;
    }
    return hash.result();
}

// A copy kept by an earlier start that still matches the file, so that every start over the
// same damaged file does not add another.
std::optional<QString> identicalCopy(const QString& path) {
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    const auto digest = fileDigest(path);
    if (!digest) {
        return std::nullopt;
    }
    // The UTC stamp sorts as text, so the reversed name order tries later copies first.
    const QStringList copies = folder.entryList({info.fileName() + QStringLiteral(".damaged-*")},
                                                QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString& name : copies) {
        const QString candidate = folder.filePath(name);
        // Copied sidecars match the pattern too, and a differing size rules out a candidate
        // without reading it for a digest.
        if (name.endsWith(QStringLiteral("-journal")) || name.endsWith(QStringLiteral("-wal")) ||
            QFileInfo(candidate).size() != info.size()) {
            continue;
        }
        if (fileDigest(candidate) == digest) {
            return candidate;
        }
    }
    return std::nullopt;
}

void copyFile(const QString& from, const QString& to) {
    QFile source(from);
    // QFile::copy refuses an existing target, so an earlier copy is not overwritten.
    if (!source.copy(to)) {
        throw std::runtime_error("cannot copy " + from.toStdString() + " to " + to.toStdString() +
                                 ": " + source.errorString().toStdString());
    }
}

} // namespace

void DatabaseFileGuard::setAsideNonRegular(const QString& path) {
    // A folder is left where it is: SQLite refuses it at once, and it may hold anything.
    if (toolkit::RegularFile::kindOf(path) != toolkit::RegularFile::Kind::other ||
        QFileInfo(path).isDir()) {
        return;
    }
    const QString aside = datedSibling(path, QStringLiteral("unreadable"));
    if (!QDir().rename(path, aside)) {
        throw std::runtime_error(path.toStdString() +
                                 " is not a regular file and cannot be moved aside");
    }
}

bool DatabaseFileGuard::passesQuickCheck(SQLite::Database& db, std::string& problem) {
    try {
        SQLite::Statement check(db, "PRAGMA quick_check");
        std::string found;
        // A sound file yields the single row "ok"; otherwise the rows describe problems, which are
        // joined with semicolons.
        while (check.executeStep()) {
            const std::string line = check.getColumn(0).getString();
            if (line == "ok") {
                continue;
            }
            found += (found.empty() ? "" : "; ") + line;
        }
        problem = found;
        return found.empty();
    } catch (const std::exception& error) {
        // A file too broken to query makes SQLite throw, which counts as a failed check with the
        // error text as its finding.
        problem = error.what();
        return false;
    }
}

QString DatabaseFileGuard::keepCopy(const QString& path) {
    if (const auto earlier = identicalCopy(path)) {
        return *earlier;
    }
    const QString copy = datedSibling(path, QStringLiteral("damaged"));
    copyFile(path, copy);
    // Each sidecar keeps its suffix after the copy's name, so SQLite pairs them when the copy is
    // opened.
    for (const char* sidecar : kSidecars) {
        const QString from = path + QLatin1String(sidecar);
        if (QFileInfo::exists(from)) {
            copyFile(from, copy + QLatin1String(sidecar));
        }
    }
    return copy;
}
