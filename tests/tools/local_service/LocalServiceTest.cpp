/*
 * Starts the local service program as a child process and checks it from outside, by its printed
 * lines, its HTTP and WebSocket replies and its exit codes; further tests call the parsers of its
 * input files directly. LocalServiceProcess reads the output strictly in order, so the origin line
 * has to be taken before the printed account. signIn() turns that origin and an account into a
 * login reply, whose access token opens the summary and realtime routes. Each test that needs the
 * program starts its own process, with its own temporary files, so nothing carries over between
 * tests.
 */
#include "app/core/network/HttpClient.h"
#include "tests/support/CoroTest.h"
#include "tools/orvanta-local-service/LocalAccounts.h"
#include "tools/orvanta-local-service/LocalCaptions.h"
#include "tools/orvanta-local-service/LocalRelease.h"
#include "tools/orvanta-local-service/LocalStartReplies.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Listening on port 0 makes the system pick an unused port. The probe closes when the function
// returns, which frees the number for the program that is started next.
quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The program under test, stopped by its own handle when the test ends.
class LocalServiceProcess {
public:
    // start() does not wait for the program to come up; the first read of a line does. The path
    // macro has to be a string literal, as QStringLiteral accepts nothing else.
    explicit LocalServiceProcess(const QStringList& arguments) {
        m_process.start(QStringLiteral(ORVANTA_LOCAL_SERVICE_PATH), arguments);
    }
    ~LocalServiceProcess() {
        // A program that has already ended, as after bad input, needs no kill. Otherwise the wait
        // lets the child go before its QProcess is destroyed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Reads whatever line is next, so it gives the origin only as the first read on this process.
    QString firstLine() { return nextLine(); }
    QString nextLine() {
        // The wait also ends when the program exits, so a failed start does not hold the test for
        // the full timeout. The line is then empty.
        testsupport::waitUntil([&] { return m_process.canReadLine() || !running(); });
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // The local account it printed after its origin: e-mail address and password.
    std::pair<QString, QString> printedAccount() {
        const QString email = nextLine();
        const QString password = nextLine();
        // Both lines are consumed before the check. If either lacks its label, the result is two
        // empty strings, and a sign-in with them cannot succeed.
        if (!email.startsWith(QStringLiteral("e-mail: ")) ||
            !password.startsWith(QStringLiteral("password: "))) {
            return {};
        }
        // Cuts off the labels: "e-mail: " has 8 characters and "password: " has 10.
        return {email.mid(8), password.mid(10)};
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    int exitCodeAfterFinish() {
        testsupport::waitUntil([&] { return !running(); });
        // -1 marks a program that was still running when the wait ran out, which keeps it apart
        // from the exit codes 1 and 2 the tests expect.
        return running() ? -1 : m_process.exitCode();
    }
    QByteArray standardError() {
        // readAllStandardError() hands out each byte once, so the output is collected here.
        // Repeated calls, as in a polling wait, therefore search everything read so far.
        m_standardError += m_process.readAllStandardError();
        return m_standardError;
    }

private:
    QProcess m_process;
    QByteArray m_standardError;
};

// Returns the reply whatever its status, so that the same helper serves accepted and refused
// sign-ins. runCoro drives the request to its end before returning.
HttpResponse signIn(HttpClient& http, const QString& origin, const QString& email,
                    const QString& password) {
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(origin + QStringLiteral("/api/v1/auth/login"));
    request.headers = {{"content-type", "application/json; charset=UTF-8"}};
    request.body = QByteArray::fromStdString(nlohmann::json{
        {"email", email.toStdString()},
        {"password", password.toStdString()},
        {"device_id", "device-1"},
        {"platform", "linux"}}.dump());
    return testsupport::runCoro(http.send(request));
}

} // namespace

TEST(LocalServiceTest, ServesTheAccountsOfItsFileAndPrintsItsOriginFirst) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("accounts.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only the second entry carries a userId, so both ways of getting one are covered.
    file.write(R"([{"email":"ada@example.test","password":"pw-ada","nickname":"Ada"},
                   {"email":"bo@example.test","password":"pw-bo","nickname":"Bo","userId":"u-bo"}])");
    file.close();

    const quint16 port = freeLoopbackPort();
    // A port chosen beforehand lets the whole origin line be compared, not just its beginning.
    LocalServiceProcess service(
        {QStringLiteral("--port"), QString::number(port), QStringLiteral("--accounts"), path});
    const QString origin = service.firstLine();
    ASSERT_EQ(origin, QStringLiteral("http://127.0.0.1:%1").arg(port));
    const auto [localEmail, localPassword] = service.printedAccount();

    HttpClient http;
    // The printed account works beside those of the file; --accounts adds to it and does not
    // replace it.
    EXPECT_EQ(signIn(http, origin, localEmail, localPassword).statusCode, 200);
    const HttpResponse bo =
        signIn(http, origin, QStringLiteral("bo@example.test"), QStringLiteral("pw-bo"));
    ASSERT_EQ(bo.statusCode, 200);
    EXPECT_EQ(nlohmann::json::parse(bo.body.toStdString())["user_id"], "u-bo");
    const HttpResponse ada =
        signIn(http, origin, QStringLiteral("ada@example.test"), QStringLiteral("pw-ada"));
    ASSERT_EQ(ada.statusCode, 200);
    // Without a userId in the file the service assigns one; Ada, the first entry, gets user-1.
    EXPECT_EQ(nlohmann::json::parse(ada.body.toStdString())["user_id"], "user-1");
    // The password of another account is refused, so a password counts only together with its own
    // e-mail address.
    EXPECT_EQ(signIn(http, origin, QStringLiteral("ada@example.test"), QStringLiteral("pw-bo"))
                  .statusCode,
              401);
}

TEST(LocalServiceTest, PrintsALocalAccountWithAPasswordMadeAtStart) {
    // Port 0: the system chooses, the first line tells which.
    LocalServiceProcess first({QStringLiteral("--port"), QStringLiteral("0")});
    const QString origin = first.firstLine();
    ASSERT_TRUE(origin.startsWith(QStringLiteral("http://127.0.0.1:")));
    // The line has to show the port the system chose, not the 0 that was asked for.
    ASSERT_NE(QUrl(origin).port(), 0);
    const auto [email, password] = first.printedAccount();
    EXPECT_EQ(email, QString::fromLatin1(localaccounts::kLocalEmail));
    EXPECT_EQ(password.size(), localaccounts::kPasswordLength);
    HttpClient http;
    EXPECT_EQ(signIn(http, origin, email, password).statusCode, 200);
    // One character too many must fail, which a comparison of only the beginning would let
    // through.
    EXPECT_EQ(signIn(http, origin, email, password + QLatin1Char('x')).statusCode, 401);

    // No password is built in: the next start makes another.
    LocalServiceProcess second({QStringLiteral("--port"), QStringLiteral("0")});
    // This read also moves past the origin line; printedAccount() would otherwise take it for the
    // e-mail line and return empty strings.
    ASSERT_FALSE(second.firstLine().isEmpty());
    EXPECT_NE(second.printedAccount().second, password);
    // The password belongs on standard output only and must not turn up in the log on standard
    // error.
    EXPECT_FALSE(first.standardError().contains(password.toUtf8()));
}

TEST(LocalServiceTest, ListensOnLoopbackOnly) {
    LocalServiceProcess service({QStringLiteral("--port"), QStringLiteral("0")});
    const quint16 port = static_cast<quint16>(QUrl(service.firstLine()).port());
    ASSERT_NE(port, 0);
    // The kernel's table of listening sockets (state 0A), IPv4 and IPv6: every one on this
    // port is bound to a loopback address.
    int listening = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        // A table that cannot be opened, such as the IPv6 one on a system without IPv6, is passed
        // over. If neither opens, the count below stays 0 and the test fails.
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        file.readLine(); // the heading
        while (!file.atEnd()) {
            // simplified() reduces the column padding to single spaces, so that field 1 is the
            // local address with its port and field 3 the state.
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 4 || fields[3] != "0A") {
                continue;
            }
            const QList<QByteArray> local = fields[1].split(':');
            // The table writes ports in hexadecimal: 8080 would stand there as 1F90.
            if (local.size() != 2 || local[1].toUShort(nullptr, 16) != port) {
                continue;
            }
            ++listening;
            EXPECT_TRUE(local[0] == "0100007F" || local[0] == "00000000000000000000000001000000")
                << table << " " << local[0].constData();
        }
    }
    // Exactly one socket: 0 would mean that the loop had checked nothing, 2 that the program
    // listens twice on the port.
    EXPECT_EQ(listening, 1);
}

TEST(LocalServiceTest, SummarizesTextsForASignedInAccount) {
    LocalServiceProcess service({QStringLiteral("--port"), QStringLiteral("0")});
    const QString origin = service.firstLine();
    ASSERT_TRUE(origin.startsWith(QStringLiteral("http://127.0.0.1:")));
    HttpClient http;
    const auto [email, password] = service.printedAccount();
    const HttpResponse login = signIn(http, origin, email, password);
    ASSERT_EQ(login.statusCode, 200);
    const std::string token = nlohmann::json::parse(login.body.toStdString())["access_token"];

    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(origin + QStringLiteral("/api/v1/ai/summarize"));
    request.headers = {{"content-type", "application/json; charset=UTF-8"}};
    const std::string text = "Rivers carry water to the sea. Water from rivers feeds the sea "
                             "and the rivers feed farms. Cats sleep.";
    request.body = QByteArray::fromStdString(
        nlohmann::json{{"text", text}, {"summary_type", "keywords"}, {"language", "en"}}.dump());
    // The same request goes out first without and then with the token, so the authorization header
    // alone makes the difference between 401 and 200.
    EXPECT_EQ(testsupport::runCoro(http.send(request)).statusCode, 401);
    request.headers.append({"authorization", "Bearer " + QByteArray::fromStdString(token)});
    const HttpResponse reply = testsupport::runCoro(http.send(request));
    ASSERT_EQ(reply.statusCode, 200);
    const auto body = nlohmann::json::parse(reply.body.toStdString());
    EXPECT_EQ(body["summary_type"], "keywords");
    // "rivers" occurs three times, "water" and "sea" twice, the rest once in order of appearance.
    // "feeds" and "feed" count as separate words, and "sleep" would be the ninth, past the limit
    // of eight.
    EXPECT_EQ(body["summary"], "rivers, water, sea, carry, feeds, feed, farms, cats");
    // The text is plain ASCII, so its size in bytes equals its number of characters.
    EXPECT_EQ(body["original_length"], text.size());
    EXPECT_TRUE(body["usage_info"].is_object());
    // Its own log says the summary is the stand-in's, and keeps the text out.
    ASSERT_TRUE(testsupport::waitUntil(
        [&, &process = service] { return process.standardError().contains("extractive"); }));
    // Means something only after the wait above: before the log line had arrived, the text would
    // be absent in any case.
    EXPECT_FALSE(service.standardError().contains("Rivers"));
}

// The exit code tells the causes apart: 2 for arguments or files the program cannot use, 1 for a
// port it cannot get.
TEST(LocalServiceTest, RefusesToStartOnBadInput) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("accounts.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"email":"ada@example.test","nickname":"Ada"}])");
    file.close();

    LocalServiceProcess missingPassword({QStringLiteral("--port"),
                                         QString::number(freeLoopbackPort()),
                                         QStringLiteral("--accounts"), path});
    EXPECT_EQ(missingPassword.exitCodeAfterFinish(), 2);
    // The message has to name the missing field, so that the user can find the mistake in the
    // file.
    EXPECT_TRUE(missingPassword.standardError().contains("password"));

    QFile repeating(dir.filePath(QStringLiteral("repeating.json")));
    ASSERT_TRUE(repeating.open(QIODevice::WriteOnly));
    // The file claims the e-mail address of the account the program makes itself. Two accounts
    // under one address could not be told apart at sign-in, so the start is refused.
    repeating.write(QByteArray(R"([{"email":")") + localaccounts::kLocalEmail +
                    R"(","password":"p","nickname":"L"}])");
    repeating.close();
    LocalServiceProcess clash({QStringLiteral("--port"), QStringLiteral("0"),
                               QStringLiteral("--accounts"), repeating.fileName()});
    EXPECT_EQ(clash.exitCodeAfterFinish(), 2);

    // Without arguments there is no port, and the program does not fall back to a default.
    LocalServiceProcess noPort(QStringList{});
    EXPECT_EQ(noPort.exitCodeAfterFinish(), 2);

    QTcpServer taken;
    // This server keeps its port until the test ends, unlike the probe in freeLoopbackPort(), so
    // the program is bound to find it in use.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    LocalServiceProcess busy({QStringLiteral("--port"), QString::number(taken.serverPort())});
    EXPECT_EQ(busy.exitCodeAfterFinish(), 1);
}

TEST(LocalAccountsTest, MalformedListsAreRefused) {
    // In order: not a list, an empty list, an entry that is no object, an empty nickname, an
    // e-mail address given twice with different passwords, and text that is not JSON.
    for (const char* text : {"{}", "[]", "[1]", R"([{"email":"a","password":"p","nickname":""}])",
                             R"([{"email":"a","password":"p","nickname":"n"},
                                 {"email":"a","password":"q","nickname":"m"}])",
                             "not json"}) {
        EXPECT_THROW(localaccounts::parseAccounts(QByteArray(text)),
                     localaccounts::AccountsFileError)
            << text;
    }
}

// The scripted captions follow every started task; the scripted start replies answer the
// starts of the run in order, and later starts get the usual reply.
TEST(LocalServiceTest, RealtimeTasksOnItsOriginAnswerWithTheScriptedRepliesAndCaptions) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("captions.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"type":"stt","data":{"segment_id":"s-1","text":"hello","revision":1,
                   "epoch":0,"audio_source":"system","status":"completed","is_final":true}}])");
    file.close();
    const QString repliesPath = dir.filePath(QStringLiteral("start-replies.json"));
    QFile replies(repliesPath);
    ASSERT_TRUE(replies.open(QIODevice::WriteOnly));
    // The first reply adds a field to the status of a start, the second refuses a start. The test
    // makes three starts, one more than there are replies.
    replies.write(R"([{"type":"status","data":{"terminology_status":"applied"}},
                      {"type":"error","data":{"code":"UPSTREAM_FAILED","origin":"upstream"}}])");
    replies.close();
    const quint16 port = freeLoopbackPort();
    LocalServiceProcess service({QStringLiteral("--port"), QString::number(port),
                                 QStringLiteral("--captions"), path,
                                 QStringLiteral("--start-replies"), repliesPath});
    const QString origin = service.firstLine();
    ASSERT_FALSE(origin.isEmpty());

    HttpClient http;
    const auto [email, password] = service.printedAccount();
    const HttpResponse login = signIn(http, origin, email, password);
    ASSERT_EQ(login.statusCode, 200);
    const std::string token = nlohmann::json::parse(login.body.toStdString())["access_token"];
    // Leases are in force in the program, so the client must hold one before it opens the realtime
    // socket. The reply contains the fencing token that the handshake has to present.
    HttpRequest acquire;
    acquire.method = "POST";
    acquire.url = QUrl(origin + QStringLiteral("/api/v1/realtime/lease/acquire"));
    acquire.headers = {{"content-type", "application/json; charset=UTF-8"},
                       {"authorization", QByteArray("Bearer ") + token.c_str()}};
    acquire.body = R"({"session_id":"lease-1","device_id":"d","confirmed_takeover":false})";
    const HttpResponse lease = testsupport::runCoro(http.send(acquire));
    ASSERT_EQ(lease.statusCode, 200);
    const auto handle = nlohmann::json::parse(lease.body.toStdString());

    QUrl url(origin + QStringLiteral("/ws/v1/realtime"));
    // The socket uses the same host and port as the HTTP routes; only the scheme changes.
    url.setScheme(QStringLiteral("ws"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QByteArray("Bearer ") + token.c_str());
    // Has to be the session_id the lease was acquired with.
    request.setRawHeader("X-Orvanta-Lease-Session", "lease-1");
    request.setRawHeader("X-Orvanta-Fencing-Token",
                         QByteArray::number(handle["fencing_token"].get<qint64>()));
    QWebSocket socket;
    QStringList received;
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { received.append(text); });
    socket.open(request);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.sendTextMessage(QStringLiteral(R"({"action":"start","config":{}})"));
    // Two messages answer the first start: the started status and the scripted caption. The counts
    // awaited below continue from here.
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 2; }));
    const auto first = nlohmann::json::parse(received[0].toStdString());
    EXPECT_EQ(first["data"]["state"], "started");
    EXPECT_EQ(first["data"]["ready"], true);
    // The scripted field is added to the usual status, which keeps its state and ready fields.
    EXPECT_EQ(first["data"]["terminology_status"], "applied");
    EXPECT_EQ(nlohmann::json::parse(received[1].toStdString())["data"]["text"], "hello");

    socket.sendTextMessage(QStringLiteral(R"({"action":"start","config":{}})"));
    // The refused start brings only the error, no caption, so the total rises by one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 3; }));
    const auto refused = nlohmann::json::parse(received[2].toStdString());
    EXPECT_EQ(refused["type"], "error");
    EXPECT_EQ(refused["data"]["code"], "UPSTREAM_FAILED");

    socket.sendTextMessage(QStringLiteral(R"({"action":"start","config":{}})"));
    // Status and caption again, 3 + 2 = 5. A caption sent late for the refused start would have
    // taken the place of the status at index 3.
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 5; }));
    const auto third = nlohmann::json::parse(received[3].toStdString());
    EXPECT_EQ(third["data"]["state"], "started");
    // The script is used up, so nothing of the first reply may linger in this one.
    EXPECT_FALSE(third["data"].contains("terminology_status"));
}

TEST(LocalCaptionsTest, StartRepliesAreStatusesOrErrors) {
    // An empty data object is enough for a status; the parser does not ask for particular fields
    // in it.
    EXPECT_EQ(localcaptions::parseStartReplies(
                  R"([{"type":"status","data":{}},{"type":"error","data":{"code":"X"}}])")
                  .size(),
              2);
    // A caption type, an error without data and an object in place of the list are refused.
    for (const char* text : {R"([{"type":"stt","data":{}}])", R"([{"type":"error"}])", "{}"}) {
        EXPECT_THROW(localcaptions::parseStartReplies(QByteArray(text)),
                     localcaptions::CaptionsFileError)
            << text;
    }
}

TEST(LocalCaptionsTest, OnlyListsOfMessageEnvelopesAreAccepted) {
    // Only the envelope is checked, a type string and a data object; the caption's own fields are
    // not required here.
    EXPECT_EQ(localcaptions::parseCaptions(R"([{"type":"stt","data":{}}])").size(), 1);
    for (const char* text : {"{}", "[1]", R"([{"type":"stt"}])", R"([{"type":5,"data":{}}])",
                             R"([{"type":"stt","data":[]}])", "not json"}) {
        EXPECT_THROW(localcaptions::parseCaptions(QByteArray(text)),
                     localcaptions::CaptionsFileError)
            << text;
    }
}

// The release file names a version and a build, and optionally whether updating is mandatory,
// notes and a download address; until the file exists the running release stays the latest.
TEST(LocalReleaseTest, AReleaseNamesItsVersionAndBuild) {
    const auto release = localrelease::parseRelease(
        R"({"version":"1.1.0","build":2,"mandatory":true,"release_notes":"Notes"})");
    EXPECT_EQ(release.version, QStringLiteral("1.1.0"));
    EXPECT_EQ(release.build, 2);
    EXPECT_TRUE(release.mandatory);
    EXPECT_EQ(release.releaseNotes, QStringLiteral("Notes"));
    // A download address that is not given stays empty instead of becoming an empty URL.
    EXPECT_FALSE(release.downloadUrl);
    // Values are not converted: a build of "2" or a mandatory of 1 is refused just like a missing
    // build.
    for (const char* text :
         {"[]", R"({"version":"1.1.0"})", R"({"version":1,"build":2})",
          R"({"version":"1.1.0","build":"2"})", R"({"version":"1.1.0","build":2,"mandatory":1})",
          R"({"version":"1.1.0","build":2,"download_url":5})", "not json"}) {
        EXPECT_THROW(localrelease::parseRelease(QByteArray(text)), localrelease::ReleaseFileError)
            << text;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("release.json"));
    // A file that is not there gives an empty result and no exception, unlike a malformed text.
    EXPECT_FALSE(localrelease::readReleaseFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version":"2.0.0","build":7})");
    file.close();
    // The same path now yields a release, so the earlier miss is not remembered.
    const auto written = localrelease::readReleaseFile(path);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->version, QStringLiteral("2.0.0"));
    EXPECT_EQ(written->build, 7);
}
