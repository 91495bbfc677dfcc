/*
 * Tests telling regular files from everything else and reading them without blocking. Each path is
 * first classified and then read, and the content or its absence has to agree with the error text.
 */
#include "toolkit/core/RegularFile.h"

#include "tests/support/FifoWriterAfter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using toolkit::RegularFile;

TEST(RegularFile, ReadsOnlyRegularFilesAndNeverWaitsOnOthers) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
    }
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(plain, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString missing = dir.filePath(QStringLiteral("missing"));

    struct Case {
        QString path;
        RegularFile::Kind kind;
        std::optional<QByteArray> content;
    };
    // The link counts as the regular file it points to. /dev/zero would never reach an end if
    // read, so it must be refused by its kind.
    const std::vector<Case> cases = {
        {plain, RegularFile::Kind::regular, QByteArray("content")},
        {link, RegularFile::Kind::regular, QByteArray("content")},
        {fifo, RegularFile::Kind::other, std::nullopt},
        {folder, RegularFile::Kind::other, std::nullopt},
        {QStringLiteral("/dev/zero"), RegularFile::Kind::other, std::nullopt},
        {missing, RegularFile::Kind::missing, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(RegularFile::kindOf(c.path), c.kind);
        // Opening a FIFO to read waits for a writer. Should the read get stuck, one arrives after
        // ten seconds so that the test fails instead of hanging.
        testsupport::FifoWriterAfter unblock(c.path == fifo ? fifo : QString(),
                                             std::chrono::seconds(10));
        QString error;
        EXPECT_EQ(RegularFile::read(c.path, &error), c.content);
        EXPECT_FALSE(unblock.cancel()) << "the read waited on the FIFO";
        EXPECT_EQ(error.isEmpty(), c.content.has_value()) << error.toStdString();
    }
}
