#include "app/core/network/HttpClient.h"
#include "tests/support/CoroTest.h"
#include "tools/orvanta-local-service/LocalAccounts.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

using namespace std::chrono_literals;

namespace {

quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The program under test, stopped by its own handle when the test ends.
class LocalServiceProcess {
public:
    explicit LocalServiceProcess(const QStringList& arguments) {
        m_process.start(QStringLiteral(ORVANTA_LOCAL_SERVICE_PATH), arguments);
    }
    ~LocalServiceProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString firstLine() {
        testsupport::waitUntil([&] { return m_process.canReadLine() || !running(); });
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    int exitCodeAfterFinish() {
        testsupport::waitUntil([&] { return !running(); });
        return running() ? -1 : m_process.exitCode();
    }
    QByteArray standardError() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
};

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
    file.write(R"([{"email":"ada@example.test","password":"pw-ada","nickname":"Ada"},
                   {"email":"bo@example.test","password":"pw-bo","nickname":"Bo","userId":"u-bo"}])");
    file.close();

    const quint16 port = freeLoopbackPort();
    LocalServiceProcess service(
        {QStringLiteral("--port"), QString::number(port), QStringLiteral("--accounts"), path});
    const QString origin = service.firstLine();
    ASSERT_EQ(origin, QStringLiteral("http://127.0.0.1:%1").arg(port));

    HttpClient http;
    const HttpResponse bo =
        signIn(http, origin, QStringLiteral("bo@example.test"), QStringLiteral("pw-bo"));
    ASSERT_EQ(bo.statusCode, 200);
    EXPECT_EQ(nlohmann::json::parse(bo.body.toStdString())["user_id"], "u-bo");
    const HttpResponse ada =
        signIn(http, origin, QStringLiteral("ada@example.test"), QStringLiteral("pw-ada"));
    ASSERT_EQ(ada.statusCode, 200);
    EXPECT_EQ(nlohmann::json::parse(ada.body.toStdString())["user_id"], "user-1");
    EXPECT_EQ(signIn(http, origin, QStringLiteral("ada@example.test"), QStringLiteral("pw-bo"))
                  .statusCode,
              401);
}

TEST(LocalServiceTest, WithoutAnAccountsFileTheDefaultAccountSignsIn) {
    // Port 0: the system chooses, the first line tells which.
    LocalServiceProcess service({QStringLiteral("--port"), QStringLiteral("0")});
    const QString origin = service.firstLine();
    ASSERT_TRUE(origin.startsWith(QStringLiteral("http://127.0.0.1:")));
    ASSERT_NE(QUrl(origin).port(), 0);
    HttpClient http;
    EXPECT_EQ(signIn(http, origin, QString::fromLatin1(localaccounts::kDefaultEmail),
                     QString::fromLatin1(localaccounts::kDefaultPassword))
                  .statusCode,
              200);
}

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
    EXPECT_TRUE(missingPassword.standardError().contains("password"));

    LocalServiceProcess noPort(QStringList{});
    EXPECT_EQ(noPort.exitCodeAfterFinish(), 2);

    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    LocalServiceProcess busy({QStringLiteral("--port"), QString::number(taken.serverPort())});
    EXPECT_EQ(busy.exitCodeAfterFinish(), 1);
}

TEST(LocalAccountsTest, MalformedListsAreRefused) {
    for (const char* text : {"{}", "[]", "[1]", R"([{"email":"a","password":"p","nickname":""}])",
                             R"([{"email":"a","password":"p","nickname":"n"},
                                 {"email":"a","password":"q","nickname":"m"}])",
                             "not json"}) {
        EXPECT_THROW(localaccounts::parseAccounts(QByteArray(text)),
                     localaccounts::AccountsFileError)
            << text;
    }
}
