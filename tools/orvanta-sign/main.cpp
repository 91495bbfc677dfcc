// orvanta-sign: writes the signed install manifest of an installed tree.
//
//   orvanta-sign keygen <secret-key-file> <public-key-file>
//   orvanta-sign manifest --root <dir> --team <TEAMID> [--identifier <id>]
//                         [--secret-key-file <file>]
//
// Keys are stored base64-encoded. The secret key is read from a file, never from the
// command line, and the key file is created readable by its owner only.
#include "tools/orvanta-sign/ManifestSigner.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

int usage() {
    std::fputs("usage: orvanta-sign keygen <secret-key-file> <public-key-file>\n"
               "       orvanta-sign manifest --root <dir> --team <TEAMID> [--identifier <id>]"
               " [--secret-key-file <file>]\n",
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw tools::SigningError("cannot create the key file (it must not exist yet)");
    }
    file.setPermissions(permissions);
    file.write(key.toBase64() + '\n');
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 3 && args[0] == QLatin1String("keygen")) {
            const auto pair = tools::ManifestSigner::generateKeyPair();
            writeKey(args[1], pair.secretKey, QFile::ReadOwner | QFile::WriteOwner);
            writeKey(args[2], pair.publicKey,
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            std::printf("%s\n", pair.publicKey.toBase64().constData());
            return 0;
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
