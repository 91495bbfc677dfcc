// Speech streamed over a real WebSocket: to the stand-in program as the client does it (sign
// in, lease, start, 200 ms frames, stop), and to an in-process endpoint that watches its
// PocketSphinx decoders come and go.
#include "app/core/network/HttpClient.h"
#include "tests/fake_service/EndpointSet.h"
#include "tests/support/CoroTest.h"
#include "tests/tools/local_service/RealtimeTestClient.h"
#include "tests/tools/local_speech/SpokenAudio.h"
#include "tools/orvanta-local-service/SphinxRecognizer.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

const QString kSentence = QStringLiteral("we are going to the market to buy some bread and fruit");

// Any status but 200 gives a null value and an unparsable body a discarded one. Neither is an
// object, so a single is_object() check in the caller covers both failures.
nlohmann::json postJson(HttpClient& http, const QString& url, const QByteArray& token,
                        const nlohmann::json& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(url);
    request.headers = {{"content-type", "application/json; charset=UTF-8"}};
    if (!token.isEmpty()) {
        request.headers.append({"authorization", "Bearer " + token});
    }
    request.body = QByteArray::fromStdString(body.dump());
    const HttpResponse reply = testsupport::runCoro(http.send(request));
    return reply.statusCode == 200 ? nlohmann::json::parse(reply.body.toStdString(), nullptr, false)
                                   : nlohmann::json();
}

// Counts the decoders alive, around the real one.
class CountedRecognizer : public fakeservice::Recognizer {
public:
    // The inner recogniser is built before the count goes up. If its constructor throws, the count
    // stays as it was, which is right because the destructor will not run either.
    explicit CountedRecognizer(std::atomic_int& live)
        : m_inner(localspeech::SphinxModel::debianEnglish())
        , m_live(live) {
        ++m_live;
    }
    ~CountedRecognizer() override { --m_live; }
    Step feed(const QByteArray& pcm) override { return m_inner.feed(pcm); }
    std::optional<QString> finish() override { return m_inner.finish(); }

private:
    localspeech::SphinxRecognizer m_inner;
    // Refers to the test's own counter, which must outlive every recogniser made with it.
    std::atomic_int& m_live;
};

} // namespace

TEST(LocalServiceSpeechTest, TheProgramCaptionsSpeechStreamedAsTheClientSendsIt) {
    const QByteArray speech = spokenaudio::speak(kSentence, QStringLiteral("en-us+m1"));
    ASSERT_FALSE(speech.isEmpty());

    QProcess service;
    // Port 0 lets the system choose a free port, so the address has to be read from what the
    // program prints.
    service.start(QStringLiteral(ORVANTA_LOCAL_SERVICE_PATH),
                  {QStringLiteral("--port"), QStringLiteral("0")});
    // Gives an empty string when no line comes within 10 seconds; for the first line, the check on
    // the origin then fails.
    const auto nextLine = [&] {
        testsupport::waitUntil([&] { return service.canReadLine(); }, 10s);
        return QString::fromUtf8(service.readLine()).trimmed();
    };
    const QString origin = nextLine();
    // Drops the first word and keeps the rest: "label a b" gives "a b". The lines are read in the
    // order they are printed, so these calls cannot be swapped.
    const QString email = nextLine().section(QLatin1Char(' '), 1);
    const QString password = nextLine().section(QLatin1Char(' '), 1);
    ASSERT_TRUE(origin.startsWith(QStringLiteral("http://127.0.0.1:")));

    HttpClient http;
    const auto login = postJson(http, origin + QStringLiteral("/api/v1/auth/login"), {},
                                {{"email", email.toStdString()},
                                 {"password", password.toStdString()},
                                 {"device_id", "device-1"},
                                 {"platform", "linux"}});
    ASSERT_TRUE(login.is_object());
    const QByteArray token = QByteArray::fromStdString(login["access_token"]);
    // Comes after the login, whose token it needs, and before the socket, whose headers need the
    // fencing token from this reply.
    const auto lease = postJson(
        http, origin + QStringLiteral("/api/v1/realtime/lease/acquire"), token,
        {{"session_id", "lease-1"}, {"device_id", "device-1"}, {"confirmed_takeover", false}});
    ASSERT_TRUE(lease.is_object());

    RealtimeTestClient client;
    // The session id has to be the one the lease was acquired with.
    ASSERT_TRUE(client.open(QUrl(origin), token,
                            RealtimeTestClient::Lease{"lease-1", lease["fencing_token"]}));
    client.send({{"action", "start"},
                 {"config",
                  {{"source_language", "auto"},
                   {"enable_translation", false},
                   {"protocol_version", 2},
                   {"client_platform", "linux"},
                   {"audio_source", "system"},
                   {"reconnect_count", 0}}}});
    // Audio is held back until the service reports that the session has started.
    ASSERT_TRUE(client.waitForStatus("started", 10s));
    // The silence is 9600 bytes and is joined on before the noise, so the noise runs through it as
    // well.
    client.sendAudio(spokenaudio::withNoise(speech + spokenaudio::silence(300)));
    client.send({{"action", "stop"}});
    // The frames are sent without pacing, faster than real time, so this bound has to cover the
    // decoding still to be done as well as the stop itself.
    const auto stopped = client.waitForStatus("stopped", 60s);
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["data"]["tail_complete"], true);

    QString settled;
    int partials = 0;
    // Read only after "stopped" has arrived, so the list already holds the captions that came
    // before it.
    for (const auto& message : client.messagesOfType("stt")) {
        const auto& data = message["data"];
        EXPECT_EQ(data["audio_source"], "system");
        if (data["status"] == "completed") {
            // The space keeps the last word of one settled text apart from the first word of the
            // next; the one left at the end is ignored when the words are split.
            settled += QString::fromStdString(data["text"]) + QLatin1Char(' ');
        } else {
            ++partials;
        }
    }
    EXPECT_GE(partials, 2);
    // The sentence has 12 words, so at least 6 must be heard.
    EXPECT_GE(spokenaudio::shareOfWordsHeard(kSentence, settled), 0.5) << settled.toStdString();
    EXPECT_TRUE(client.messagesOfType("translation").isEmpty()); // the stand-in has none

    // Nothing earlier ends the program. Waiting after the kill lets it exit before the QProcess is
    // destroyed.
    service.kill();
    service.waitForFinished(5000);
}

TEST(LocalServiceSpeechTest, AClientGoneMidSentenceFreesItsDecoder) {
    const QByteArray speech = spokenaudio::speak(kSentence, QStringLiteral("en-us+m1"));
    ASSERT_FALSE(speech.isEmpty());
    // Declared before the service and endpoints, so it is destroyed after them; recognisers they
    // still hold can count down safely on the way out.
    std::atomic_int live{0};
    fakeservice::FakeService service;
    fakeservice::EndpointSet endpoints(service);
    // With leases off, the client below can connect without lease headers.
    endpoints.lease.leasesEnabled = false;
    endpoints.realtime.recording = false;
    endpoints.realtime.recognizerFactory = [&live] {
        return std::make_unique<CountedRecognizer>(live);
    };
    const QByteArray token = endpoints.auth
                                 .openSession(QStringLiteral("u-1"), QStringLiteral("s-1"),
                                              QStringLiteral("r-1"), QStringLiteral("rotation_v1"))
                                 .toUtf8();

    RealtimeTestClient client;
    ASSERT_TRUE(client.open(service.origin(), token));
    client.send({{"action", "start"}, {"config", {{"audio_source", "microphone"}}}});
    client.sendAudio(speech.left(speech.size() / 2)); // mid-sentence
    // A caption proves that a decoder was made and fed. Without this wait, the count could be zero
    // at the end simply because none existed yet.
    ASSERT_TRUE(client.waitFor([](const nlohmann::json& m) { return m["type"] == "stt"; }, 30s));
    EXPECT_EQ(live, 1);
    // Drops the connection with no stop command, so the decoder has to be freed because the client
    // is gone.
    client.abort();
    EXPECT_TRUE(testsupport::waitUntil([&] { return live == 0; }, 10s));
}
