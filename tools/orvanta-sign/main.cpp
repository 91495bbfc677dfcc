// orvanta-sign: signs an installed tree and makes a release of it.
//
//   orvanta-sign keygen <secret-key-file> <public-key-file>
//   orvanta-sign manifest --root <dir> --team <TEAMID> [--identifier <id>]
//                         [--secret-key-file <file>]
//   orvanta-sign archive --root <dir> --out <archive> --secret-key-file <file>
//       writes the release archive of the tree and prints its size and signature
//   orvanta-sign feed --archive <archive> --url <download url> --version <x.y.z>
//                     --build <n> --out <feed> --secret-key-file <file>
//                     [--minimum-system <v>] [--maximum-system <v>] [--release-notes <url>]
//       writes the signed feed of one release, signing the archive afresh
//
// Keys are stored base64-encoded. The secret key is read from a file, never from the
// command line, and the key file is created readable by its owner only.
#include "tools/orvanta-sign/ManifestSigner.h"
#include "tools/orvanta-sign/ReleaseSigner.h"

#include <QFileInfo>
#include <QHash>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

int usage() {
    std::fputs("usage: orvanta-sign keygen <secret-key-file> <public-key-file>\n"
               "       orvanta-sign manifest --root <dir> --team <TEAMID> [--identifier <id>]"
               " [--secret-key-file <file>]\n"
               "       orvanta-sign archive --root <dir> --out <archive> --secret-key-file <file>\n"
               "       orvanta-sign feed --archive <archive> --url <url> --version <x.y.z>"
               " --build <n> --out <feed> --secret-key-file <file> [--minimum-system <v>]"
               " [--maximum-system <v>] [--release-notes <url>]\n",
               stderr);
    return 2;
}

QByteArray readKey(const QString& path, qsizetype size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw tools::SigningError("cannot read the key file");
    }
    const auto decoded = QByteArray::fromBase64Encoding(file.readAll().trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size) {
        throw tools::SigningError("the key file does not hold a key");
    }
    return decoded.decoded;
}

void writeKey(const QString& path, const QByteArray& key, QFile::Permissions permissions) {
    QFile file(path);
    // Made with its permissions: a secret key file is never readable by others, not even
    // for the moment between creating it and changing its mode.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions)) {
        throw tools::SigningError("cannot create the key file (it must not exist yet)");
    }
    const QByteArray text = key.toBase64() + '\n';
    if (file.write(text) != text.size() || !file.flush()) {
        file.remove();
        throw tools::SigningError("cannot write the key file");
    }
}

bool validTeam(const QString& team) {
    if (team.size() != 10) {
        return false;
    }
    for (QChar c : team) {
        if (!((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9')))) {
            return false;
        }
    }
    return true;
}

// "--name value" pairs after the command; none when one is unknown or has no value.
std::optional<QHash<QString, QString>> namedOptions(const QStringList& args,
                                                    const QStringList& known) {
    QHash<QString, QString> options;
    if (args.size() % 2 == 0) {
        return std::nullopt;
    }
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (!known.contains(args[i])) {
            return std::nullopt;
        }
        options.insert(args[i], args[i + 1]);
    }
    return options;
}

int writeArchive(const QStringList& args) {
    const auto options = namedOptions(args, {QStringLiteral("--root"), QStringLiteral("--out"),
                                             QStringLiteral("--secret-key-file")});
    if (!options || options->size() != 3) {
        return usage();
    }
    const QByteArray secret = readKey(options->value(QStringLiteral("--secret-key-file")), 64);
    const QString out = options->value(QStringLiteral("--out"));
    tools::ReleaseSigner::writeArchive(options->value(QStringLiteral("--root")), out);
    const QByteArray signature = tools::ReleaseSigner::signFile(out, secret);
    std::printf("size %lld\nsignature %s\n", static_cast<long long>(QFileInfo(out).size()),
                signature.toBase64().constData());
    return 0;
}

int writeFeed(const QStringList& args) {
    const auto options = namedOptions(
        args, {QStringLiteral("--archive"), QStringLiteral("--url"), QStringLiteral("--version"),
               QStringLiteral("--build"), QStringLiteral("--out"),
               QStringLiteral("--secret-key-file"), QStringLiteral("--minimum-system"),
               QStringLiteral("--maximum-system"), QStringLiteral("--release-notes")});
    const QStringList required = {QStringLiteral("--archive"), QStringLiteral("--url"),
                                  QStringLiteral("--version"), QStringLiteral("--build"),
                                  QStringLiteral("--out"),     QStringLiteral("--secret-key-file")};
    if (!options) {
        return usage();
    }
    for (const QString& name : required) {
        if (!options->contains(name)) {
            return usage();
        }
    }
    const QByteArray secret = readKey(options->value(QStringLiteral("--secret-key-file")), 64);
    const QString archive = options->value(QStringLiteral("--archive"));
    tools::ReleaseSigner::FeedRelease release;
    release.version = options->value(QStringLiteral("--version"));
    release.build = options->value(QStringLiteral("--build"));
    release.url = options->value(QStringLiteral("--url"));
    release.minimumSystemVersion = options->value(QStringLiteral("--minimum-system"));
    release.maximumSystemVersion = options->value(QStringLiteral("--maximum-system"));
    release.releaseNotesLink = options->value(QStringLiteral("--release-notes"));
    release.size = static_cast<std::uint64_t>(QFileInfo(archive).size());
    release.signature = tools::ReleaseSigner::signFile(archive, secret);
    QFile feed(options->value(QStringLiteral("--out")));
    if (!feed.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        feed.write(tools::ReleaseSigner::buildFeed(release, secret)) < 0 || !feed.flush()) {
        throw tools::SigningError("cannot write the feed");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 3 && args[0] == QLatin1String("keygen")) {
            const auto pair = tools::ManifestSigner::generateKeyPair();
            writeKey(args[1], pair.secretKey, QFile::ReadOwner | QFile::WriteOwner);
            try {
                writeKey(args[2], pair.publicKey,
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                             QFile::ReadOther);
            } catch (...) {
                // Half a pair is of no use, and it would stop the next run under these names.
                QFile::remove(args[1]);
                throw;
            }
            std::printf("%s\n", pair.publicKey.toBase64().constData());
            return 0;
        }
        if (!args.isEmpty() && args[0] == QLatin1String("archive")) {
            return writeArchive(args);
        }
        if (!args.isEmpty() && args[0] == QLatin1String("feed")) {
            return writeFeed(args);
        }
        if (args.isEmpty() || args[0] != QLatin1String("manifest")) {
            return usage();
        }
        QString root;
        QString team;
        QString identifier = QStringLiteral("com.orvanta.app");
        QString keyFile;
        for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
            if (args[i] == QLatin1String("--root")) {
                root = args[i + 1];
            } else if (args[i] == QLatin1String("--team")) {
                team = args[i + 1];
            } else if (args[i] == QLatin1String("--identifier")) {
                identifier = args[i + 1];
            } else if (args[i] == QLatin1String("--secret-key-file")) {
                keyFile = args[i + 1];
            } else {
                return usage();
            }
        }
        if (args.size() % 2 == 0 || root.isEmpty() || !validTeam(team)) {
            return usage();
        }
        std::optional<QByteArray> secret;
        if (!keyFile.isEmpty()) {
            secret = readKey(keyFile, 64);
        }
        tools::ManifestSigner::writeManifest(root, identifier, team, secret);
        return 0;
    } catch (const tools::SigningError& error) {
        std::fprintf(stderr, "orvanta-sign: %s\n", error.what());
        return 1;
    }
}
