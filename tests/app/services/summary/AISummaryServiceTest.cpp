/*
 * Checks the summary client against a fake HTTP service: what request it sends, and how a reply or
 * a broken connection turns into a result or a typed failure. summaryOutcome flattens both into
 * one line of text, so a test compares kind and message together. outcome() uses the client from
 * the fixture's container, while the tests of a closed port and of a failed TLS handshake build
 * their own client with another base URL. The client looks up the signed-in user for itself, so
 * signing out changes the outcome before any request is sent.
 */
#include "tests/app/services/summary/SummaryFixture.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

using fakeservice::Reply;

const QString kSummarizePath = QStringLiteral("/ai/summarize");

// Sends the bytes as they are, which lets a test answer with an empty body, HTML, text that is not
// UTF-8 or nesting written by hand.
Reply rawSummaryReply(int status, const QByteArray& body) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// A good reply whose usage_info nests `depth` objects.
QByteArray deepUsageReply(int depth) {
    QByteArray body(R"({"summary": "短摘要", "summary_type": "detailed", "original_length": 61, )"
                    R"("summary_length": 3, "processing_time_ms": 250, "usage_info": )");
    // Depth 2 gives {"a": {"a": 1}}: one opening per level, the number in the middle, then as many
    // closing braces, and a last one for the reply object itself.
    for (int level = 0; level < depth; ++level) {
        body += R"({"a": )";
    }
    return body + "1" + QByteArray(depth, '}') + "}";
}

nlohmann::json goodBody() {
    return {{"summary", "短摘要"}, {"summary_type", "detailed"},  {"original_length", 61},
            {"summary_length", 3}, {"processing_time_ms", 250.9}, {"usage_info", {{"tokens", 7}}}};
}

// Changes one field of an otherwise good reply, so a refused case has a single cause.
nlohmann::json bodyWith(const char* key, const nlohmann::json& value) {
    nlohmann::json body = goodBody();
    body[key] = value;
    return body;
}

// "<kind>|<message>" of the failure, or "ok|<summary>".
QString summaryOutcome(AISummaryService& client, SummaryRequest request) {
    // The typed failure is caught ahead of the general handler so that its kind and message are
    // kept. Any other standard exception becomes a text beginning with "escaped|", which no test
    // expects, so a leak fails the comparison instead of ending the test early.
    try {
        const SummaryResponse response = testsupport::runCoro(client.generateSummary(request));
        return QStringLiteral("ok|") + response.summary;
    } catch (const AISummaryException& error) {
        return aiSummaryErrorTypeText(error.type()) + QLatin1Char('|') + error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("escaped|") + QString::fromUtf8(error.what());
    }
}

class AISummaryServiceTest : public SummaryFixture {
protected:
    QString outcome(const QString& text = kLongText) {
        return summaryOutcome(*client, {text, SummaryType::detailed, QStringLiteral("zh")});
    }
    // Read while the members are initialised, after the fixture's constructor has installed the
    // override and signed in, so this client works with the one-second timeout.
    std::shared_ptr<AISummaryService> client = container.read(aiSummaryServiceProvider);
};

} // namespace

TEST_F(AISummaryServiceTest, RepliesMapToResultsAndFailures) {
    const QString unknown = QStringLiteral("AISummaryErrorType.unknown|生成总结时发生未知错误: ");
    const QString server = QStringLiteral("AISummaryErrorType.server|");
    struct Case {
        const char* name;
        Reply reply;
        QString expected;
        // Set for the unknown kind, whose message goes on with details of the cause; only the part
        // before them is compared.
        bool prefixOnly = false;
    };
    // A reply with status 200 is refused when a field is missing, has the wrong type or is out of
    // range: 2^63 is one more than the largest signed 64-bit number and fails like 1e300. A valid
    // kind other than the requested one is accepted. Error replies pass on the service's message,
    // or a fixed text when it is absent or not a string; 500 drops "boom" for a general text,
    // while 501 keeps its message. A 400 counts as too short when its code contains
    // VALIDATION_FAILED, as X_VALIDATION_FAILED_Y does.
    const std::vector<Case> cases = {
        {"success", Reply::json(200, goodBody()), QStringLiteral("ok|短摘要")},
        {"other kind than asked", Reply::json(200, bodyWith("summary_type", "keywords")),
         QStringLiteral("ok|短摘要")},
        {"usage null", Reply::json(200, bodyWith("usage_info", nullptr)), unknown, true},
        {"unknown kind", Reply::json(200, bodyWith("summary_type", "short")), unknown, true},
        {"length as text", Reply::json(200, bodyWith("summary_length", "3")), unknown, true},
        {"huge length", Reply::json(200, bodyWith("original_length", 1e300)), unknown, true},
        {"length past 64 bits",
         Reply::json(200, bodyWith("original_length", std::uint64_t{1} << 63)), unknown, true},
        {"missing summary",
         Reply::json(200,
                     [] {
                         nlohmann::json body = goodBody();
                         body.erase("summary");
                         return body;
                     }()),
         unknown, true},
        {"not an object", Reply::json(200, nlohmann::json::array()), unknown, true},
        {"not UTF-8", rawSummaryReply(200, "{\"summary\": \"\xff\xfe\"}"), unknown, true},
        {"usage nested as deep as a reader takes", rawSummaryReply(200, deepUsageReply(63)),
         QStringLiteral("ok|短摘要")},
        {"usage nested 100,000 levels", rawSummaryReply(200, deepUsageReply(100000)), unknown,
         true},
        {"401 after the refresh", Reply::error(401, QStringLiteral("UNAUTHORIZED")),
         QStringLiteral("AISummaryErrorType.authentication|认证失败，请重新登录")},
        {"400 validation with message",
         Reply::json(400, {{"error", "X_VALIDATION_FAILED_Y"}, {"message", "太短了"}}),
         QStringLiteral("AISummaryErrorType.textTooShort|太短了")},
        {"400 validation without message", Reply::json(400, {{"error", "VALIDATION_FAILED"}}),
         QStringLiteral("AISummaryErrorType.textTooShort|服务器返回错误")},
        {"400 other code", Reply::json(400, {{"error", "BAD"}, {"message", "请求无效"}}),
         server + QStringLiteral("请求无效")},
        {"413", Reply::json(413, {{"message", "文本过长"}}), server + QStringLiteral("文本过长")},
        {"429 without body", rawSummaryReply(429, ""), server + QStringLiteral("服务器返回错误")},
        {"500", Reply::json(500, {{"message", "boom"}}),
         server + QStringLiteral("服务器内部错误，请稍后重试")},
        {"503 html", rawSummaryReply(503, "<html>down</html>"),
         server + QStringLiteral("服务器内部错误，请稍后重试")},
        {"501 with message", Reply::json(501, {{"message", "未实现"}}),
         server + QStringLiteral("未实现")},
        {"message not text", Reply::json(505, {{"message", 5}}),
         server + QStringLiteral("服务器返回错误")},
        {"redirect", Reply::json(307, {{"message", "moved"}}), server + QStringLiteral("moved")},
        {"hung reply", Reply::hanging(),
         QStringLiteral("AISummaryErrorType.network|网络连接失败，请检查网络设置")},
        {"reset connection", Reply::connectionReset(),
         QStringLiteral("AISummaryErrorType.network|网络连接失败，请检查网络设置")},
    };
    for (const auto& c : cases) {
        // Each fixed reply replaces the one before. The rows share one client and one sign-in, so
        // the 401 row has to leave the session usable for the rows after it. The hung reply holds
        // the loop until the request timeout ends it.
        service.setReply("POST", kSummarizePath, c.reply);
        const QString got = outcome();
        if (c.prefixOnly) {
            EXPECT_TRUE(got.startsWith(c.expected)) << c.name << ": " << got.toStdString();
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
}

TEST_F(AISummaryServiceTest, ARedirectIsAnsweredNotFollowedWithTheToken) {
    // Another origin: following the redirect would hand it the bearer token.
    fakeservice::FakeService elsewhere;
    // The second service has its own address and records what reaches it, so its request list
    // stays empty unless the client follows the Location header.
    const QByteArray target = (elsewhere.apiBaseUrl() + kSummarizePath).toUtf8();
    for (const int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        Reply moved = Reply::json(status, {{"message", "moved"}});
        moved.headers.append({QByteArrayLiteral("Location"), target});
        service.setReply("POST", kSummarizePath, moved);
        // The outcome carries the message of the redirect reply itself, which shows that the
        // client stopped there and treated the status as a server failure.
        EXPECT_EQ(outcome(), QStringLiteral("AISummaryErrorType.server|moved"));
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(AISummaryServiceTest, FractionalNumbersAreCutToIntegers) {
    service.setReply("POST", kSummarizePath, Reply::json(200, goodBody()));
    const SummaryResponse response = testsupport::runCoro(
        client->generateSummary({kLongText, SummaryType::detailed, QStringLiteral("zh")}));
    // The reply said 250.9: the fraction is dropped, where rounding would give 251.
    EXPECT_EQ(response.processingTimeMs, 250);
    EXPECT_EQ(response.originalLength, 61);
    EXPECT_EQ(response.type, SummaryType::detailed);
    EXPECT_EQ(response.usageInfo, nlohmann::json({{"tokens", 7}}));
    // Both sides are compared as text, so the order of the keys counts as well; ordered_json keeps
    // the order written here.
    EXPECT_EQ(response.toJson().dump(), nlohmann::ordered_json({{"summary", "短摘要"},
                                                                {"summary_type", "detailed"},
                                                                {"original_length", 61},
                                                                {"summary_length", 3},
                                                                {"processing_time_ms", 250},
                                                                {"usage_info", {{"tokens", 7}}}})
                                            .dump());
}

TEST_F(AISummaryServiceTest, SendsOneAuthenticatedPostInTheServiceFormat) {
    // No fixed reply is set, so the endpoint set answers, and it puts the kind and language it
    // received in front of the summary.
    EXPECT_TRUE(outcome().startsWith(QStringLiteral("ok|[detailed/zh] ")));
    const auto requests = service.requestsTo("POST", kSummarizePath);
    ASSERT_EQ(requests.size(), 1);
    const auto& request = requests.first();
    EXPECT_EQ(request.header("authorization"),
              "Bearer " + notifier->currentCredentials()->accessToken().toUtf8());
    EXPECT_EQ(request.header("content-type"), "application/json; charset=UTF-8");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("accept-charset"), "UTF-8");
    // The body must match compact JSON byte for byte, including the order of the three keys.
    EXPECT_EQ(request.body.toStdString(), nlohmann::ordered_json({{"text", kLongText.toStdString()},
                                                                  {"summary_type", "detailed"},
                                                                  {"language", "zh"}})
                                              .dump());
}

TEST_F(AISummaryServiceTest, ShortTextsAreRefusedBeforeSending) {
    service.clearRequests();
    const QString blanks(60, QLatin1Char(' '));
    const QString fortyNine(49, QLatin1Char('x'));
    // U+1F600 counts as two UTF-16 units: 24 of them and two letters make 50.
    QString astral;
    for (int i = 0; i < 24; ++i) {
        astral += QString::fromUcs4(U"\U0001F600");
    }
    // Sixty blanks would pass the length rule, so it is the separate rule for empty text that has
    // to refuse them.
    EXPECT_EQ(outcome(blanks), QStringLiteral("AISummaryErrorType.textTooShort|文本内容不能为空"));
    EXPECT_EQ(outcome(fortyNine),
              QStringLiteral("AISummaryErrorType.textTooShort|文本长度必须至少50个字符"));
    // Counted before the accepted texts below, because those do send requests.
    EXPECT_EQ(service.count("POST", kSummarizePath), 0);
    // Trailing blanks count towards the length.
    EXPECT_TRUE(outcome(fortyNine + QLatin1Char(' ')).startsWith(QStringLiteral("ok|")));
    // This text has 26 characters but 50 units, so a count by characters would refuse it.
    EXPECT_TRUE(outcome(astral + QStringLiteral("ab")).startsWith(QStringLiteral("ok|")));
}

TEST_F(AISummaryServiceTest, NoSignInAndNoServiceFailDistinctly) {
    ASSERT_TRUE(testsupport::runCoro(notifier->logout()));
    service.clearRequests();
    // A missing user is reported with the unknown kind, not with the authentication kind that a
    // 401 gives.
    EXPECT_TRUE(outcome().startsWith(
        QStringLiteral("AISummaryErrorType.unknown|生成总结时发生未知错误: ")));
    EXPECT_EQ(service.count("POST", kSummarizePath), 0);

    // Needed before the offline client runs: without a user it would fail with the unknown kind
    // and never try the port.
    signIn(kSummaryEmail, kSummaryPassword);
    // A port nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read while the server still listens, since serverPort() gives 0 once it is closed.
    const quint16 port = closed.serverPort();
    closed.close();
    AISummaryServiceDependencies deps = dependencies();
    deps.apiBaseUrl = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port);
    AISummaryService offline(deps);
    EXPECT_EQ(summaryOutcome(offline, {kLongText, SummaryType::basic, QStringLiteral("en")}),
              QStringLiteral("AISummaryErrorType.network|网络连接失败，请检查网络设置"));
}

TEST_F(AISummaryServiceTest, AFailedTlsHandshakeIsNotALostNetwork) {
    // A peer that answers the TLS greeting with plain HTTP: connected, then no handshake.
    QTcpServer plainPeer;
    ASSERT_TRUE(plainPeer.listen(QHostAddress::LocalHost));
    QObject::connect(&plainPeer, &QTcpServer::newConnection, &plainPeer, [&plainPeer] {
        while (QTcpSocket* socket = plainPeer.nextPendingConnection()) {
            // The first bytes to arrive are the client's TLS greeting, so the answer goes out
            // after the TCP connection stands. That separates this case from the closed port,
            // which is reported as a network failure.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });
    AISummaryServiceDependencies deps = dependencies();
    deps.apiBaseUrl = QStringLiteral("https://127.0.0.1:%1/api/v1").arg(plainPeer.serverPort());
    AISummaryService client(deps);
    const QString handshake =
        summaryOutcome(client, {kLongText, SummaryType::basic, QStringLiteral("en")});
    EXPECT_TRUE(
        handshake.startsWith(QStringLiteral("AISummaryErrorType.unknown|生成总结时发生未知错误: ")))
        << handshake.toStdString();
}
