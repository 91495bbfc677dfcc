// orvanta-sign keygen as a release maker runs it: the secret key file is its owner's alone
// whatever the umask, and an existing key file is never overwritten.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

namespace {

struct KeygenRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// The tool with a umask that takes nothing away: a mode it does not ask for shows.
KeygenRun runKeygen(const QString& secretPath, const QString& publicPath) {
    const mode_t previous = ::umask(0);
    QProcess process;
    process.start(QStringLiteral(ORVANTA_SIGN_PATH),
                  {QStringLiteral("keygen"), secretPath, publicPath});
    const bool finished = process.waitForFinished(30'000);
    ::umask(previous);
    EXPECT_TRUE(finished) << "keygen did not end";
    KeygenRun run;
    if (finished && process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

// The permission bits in octal, as ls and chmod write them ("missing" for no file).
std::string fileMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return "missing";
    }
    return QString::number(info.st_mode & 07777, 8).toStdString();
}

QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

} // namespace

TEST(KeygenTest, TheSecretKeyFileIsOwnerOnlyAndThePublicOneReadable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString secretPath = dir.filePath(QStringLiteral("update.sec"));
    const QString publicPath = dir.filePath(QStringLiteral("update.pub"));

    const KeygenRun run = runKeygen(secretPath, publicPath);

    ASSERT_EQ(run.exitCode, 0) << run.errors.constData();
    EXPECT_EQ(fileMode(secretPath), "600");
    EXPECT_EQ(fileMode(publicPath), "644");
    // The files hold the pair: a 64-byte secret key and the 32-byte public key it printed.
    const auto secret = QByteArray::fromBase64Encoding(fileText(secretPath).trimmed(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret.decoded.size(), 64);
    EXPECT_EQ(fileText(publicPath), run.output);
    const auto publicKey = QByteArray::fromBase64Encoding(fileText(publicPath).trimmed(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(publicKey.decoded.size(), 32);
    // The secret key's second half is its public key.
    EXPECT_EQ(secret.decoded.mid(32), publicKey.decoded);
}

TEST(KeygenTest, AnExistingKeyFileIsKeptAndTheRunFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString secretPath = dir.filePath(QStringLiteral("code.sec"));
    const QString publicPath = dir.filePath(QStringLiteral("code.pub"));
    const QByteArray kept("an older key\n");

    // An existing secret key: nothing is written, not even the public key.
    writeText(secretPath, kept);
    const KeygenRun overSecret = runKeygen(secretPath, publicPath);
    EXPECT_EQ(overSecret.exitCode, 1);
    EXPECT_TRUE(overSecret.errors.contains("must not exist")) << overSecret.errors.constData();
    EXPECT_EQ(fileText(secretPath), kept);
    EXPECT_FALSE(QFile::exists(publicPath));

    // An existing public key under a new secret key's name: the public key is left as it was,
    // and no secret key is left behind without its pair.
    const QString newSecretPath = dir.filePath(QStringLiteral("other.sec"));
    writeText(publicPath, kept);
    const KeygenRun overPublic = runKeygen(newSecretPath, publicPath);
    EXPECT_EQ(overPublic.exitCode, 1);
    EXPECT_TRUE(overPublic.errors.contains("must not exist")) << overPublic.errors.constData();
    EXPECT_EQ(fileText(publicPath), kept);
    EXPECT_FALSE(QFile::exists(newSecretPath));
}
