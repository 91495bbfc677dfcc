/*
 * Supplies the raw material for update tests: keys, signatures, archives, files and a small HTTP
 * server on the loopback address. The server collects a request per socket, looks its path up in
 * the prepared answers, sends one response and closes the connection. Archives are built entry by
 * entry in memory, which allows links, devices and huge runs of zeros that would be awkward to
 * create on disk. The signing helpers produce what the host's update code is meant to verify, so
 * their formats must stay in step with it.
 */
#include "tests/host/feed_update/FeedTestKit.h"

#include "host/platform/update/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <stdexcept>

namespace feedtest {

TestKeys TestKeys::generate() {
    // A repeated call returns 1, which is fine; only a negative result is a failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium did not initialise");
    }
    TestKeys keys;
    keys.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    keys.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(keys.publicKey.data()),
                        reinterpret_cast<unsigned char*>(keys.secretKey.data()));
    return keys;
}

TestUpdateServer::TestUpdateServer() {
    connect(this, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is drained.
        while (QTcpSocket* socket = nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
    // Port 0 lets the system choose a free port, so test runs side by side do not collide; url()
    // reads the chosen one.
    if (!listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("the test server cannot listen");
    }
}

QString TestUpdateServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void TestUpdateServer::serve(QTcpSocket* socket) {
    // A request may arrive in several pieces, so the bytes are gathered on the socket until the
    // blank line that ends the headers.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool()) {
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    // For "GET /a HTTP/1.1" the second word, "/a", is the path. It is looked up as sent, including
    // any query.
    const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
    ++m_requests[path];
    const Answer answer = m_answers.value(path, Answer{.body = "missing", .status = 404});
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
    if (!answer.location.isEmpty()) {
        head += "Location: " + answer.location + "\r\n";
    }
    if (answer.announceLength) {
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    // The announced length stays that of the full body: with 1000 bytes and `cutAfter` at 300, the
    // client is told 1000 and gets 300 before the connection closes.
    socket->write(answer.cutAfter >= 0 ? answer.body.left(answer.cutAfter) : answer.body);
    // Qt sends the data still waiting to be written before it closes the socket.
    socket->disconnectFromHost();
}

QByteArray makeArchive(const std::vector<TestEntry>& entries) {
    // A fixed 16 MiB output buffer. The limit applies to the compressed archive, so a long run of
    // zeros can unpack to far more.
    QByteArray out(16 << 20, '\0');
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    // Turns off padding of the last block, so the result ends where the gzip data ends.
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open_memory(writer, out.data(), std::size_t(out.size()), &used);
    for (const TestEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.constData());
        archive_entry_set_perm(entry, mode_t(item.mode));
        std::int64_t size = 0;
        switch (item.kind) {
        case TestEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // `zeros` takes precedence over `content`. Folders, links and devices keep a size of
            // 0.
            size = item.zeros >= 0 ? item.zeros : item.content.size();
            break;
        case TestEntry::Kind::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case TestEntry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.target.constData());
            break;
        case TestEntry::Kind::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.target.constData());
            break;
        case TestEntry::Kind::characterDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        }
        // The size is part of the tar header, so it has to be known before the header is written.
        archive_entry_set_size(entry, size);
        archive_write_header(writer, entry);
        if (item.zeros >= 0) {
            const QByteArray block(1 << 16, '\0');
            // For 70,000 zeros this writes 65,536 and then 4,464 bytes; `left` then drops below
            // zero and ends the loop.
            for (std::int64_t left = item.zeros; left > 0; left -= block.size()) {
                archive_write_data(writer, block.constData(),
                                   std::size_t(std::min<std::int64_t>(left, block.size())));
            }
        } else if (!item.content.isEmpty()) {
            archive_write_data(writer, item.content.constData(), std::size_t(item.content.size()));
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    // Closing flushes the compressor, so `used` is final only now and the unused rest of the
    // buffer can go.
    out.truncate(qsizetype(used));
    return out;
}

QByteArray signFeed(const QByteArray& body, const QByteArray& secretKey) {
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(body.constData()),
                         static_cast<unsigned long long>(body.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    // The signature covers `body` alone, so a checker has to take this comment off before
    // verifying.
    return body + "<!-- orvanta-signature:" + signature.toBase64() + " -->\n";
}

QByteArray signArchive(const QByteArray& archive, const QByteArray& secretKey) {
    // Uses the host's own streaming class, so archive signatures follow its scheme and not the
    // plain one of signFeed().
    host::StreamingSignature stream;
    stream.update(archive.constData(), std::size_t(archive.size()));
    return stream.sign(secretKey);
}

void writeFile(const QString& path, const QByteArray& content, bool executable) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) < 0) {
        throw std::runtime_error("cannot write a test file");
    }
    // Closed first, so the content is flushed before the permissions change.
    file.close();
    if (executable) {
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
    }
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A missing file reads as empty, which a caller cannot tell from a file without content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace feedtest
