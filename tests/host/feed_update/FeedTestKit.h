#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTcpServer>

#include <cstdint>
#include <vector>

namespace feedtest {

// A throwaway Ed25519 key pair, made for one test.
struct TestKeys {
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // 64 bytes
    static TestKeys generate();
};

// A loopback HTTP server answering each path with what the test put there; it can cut a
// body short, leave its length unannounced or redirect.
class TestUpdateServer : public QTcpServer {
public:
    struct Answer {
        QByteArray body;
        int status = 200;
        QByteArray location;
        // Sends only this many bytes of the body, then closes the connection.
        qint64 cutAfter = -1;
        // False: no Content-Length; the body ends where the connection closes.
        bool announceLength = true;
    };

    TestUpdateServer();
    void put(const QString& path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    QString url(const QString& path) const;
    int requests(const QString& path) const { return m_requests.value(path); }

private:
    void serve(QTcpSocket* socket);

    QHash<QString, Answer> m_answers;
    QHash<QString, int> m_requests;
};

// One entry of a hand-made archive, for archives the release tool would never make.
struct TestEntry {
    enum class Kind { file, folder, symlink, hardlink, characterDevice };
    Kind kind = Kind::file;
    QByteArray name;
    QByteArray content;
    // Link target.
    QByteArray target;
    // Announced and written size of a file made of zeros, instead of `content`.
    std::int64_t zeros = -1;
    int mode = 0755;
};

// A gzip-compressed tar of the entries.
QByteArray makeArchive(const std::vector<TestEntry>& entries);
// `body` with its closing signature comment, as the release tool signs a feed.
QByteArray signFeed(const QByteArray& body, const QByteArray& secretKey);
// The prehashed archive signature, as the release tool makes it.
QByteArray signArchive(const QByteArray& archive, const QByteArray& secretKey);

void writeFile(const QString& path, const QByteArray& content, bool executable = false);
QByteArray readFile(const QString& path);

} // namespace feedtest
