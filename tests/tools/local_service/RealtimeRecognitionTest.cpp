// The realtime endpoint with a recogniser behind it, on a real socket: a scripted recogniser
// that reads each audio frame as a word ("|" is a pause) stands in for the speech engine.
#include "tests/fake_service/EndpointSet.h"
#include "tests/support/CoroTest.h"
#include "tests/tools/local_service/RealtimeTestClient.h"

#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Collects words into an utterance and counts its living instances in a counter the test owns. The
// counter is atomic because recognisers are made and destroyed on a worker while the test reads
// it.
class WordRecognizer : public fakeservice::Recognizer {
public:
    explicit WordRecognizer(std::atomic_int& live)
        : m_live(live) {
        ++m_live;
    }
    ~WordRecognizer() override { --m_live; }

    Step feed(const QByteArray& pcm) override {
        const QString word = QString::fromLatin1(pcm).trimmed();
        Step step;
        if (word == QStringLiteral("|")) {
            // A pause settles through the same path as the end of a task. With no words collected
            // it settles nothing.
            step.settled = finish();
        } else {
            m_words.append(word);
            // A partial repeats the whole utterance so far, "hello" and then "hello world", not
            // just the new word.
            step.partial = m_words.join(QLatin1Char(' '));
        }
        return step;
    }
    std::optional<QString> finish() override {
        if (m_words.isEmpty()) {
            return std::nullopt;
        }
        const QString text = m_words.join(QLatin1Char(' '));
        // Without this the next utterance would begin with the words of the settled one.
        m_words.clear();
        return text;
    }

private:
    std::atomic_int& m_live;
    QStringList m_words;
};

// One word per frame, padded to whole samples.
QByteArray wordFrame(const char* word) {
    // Samples are two bytes wide, so "hello" grows from 5 to 6 bytes and "|" to 2. feed() trims
    // the space off again.
    QByteArray frame(word);
    if (frame.size() % 2 != 0) {
        frame.append(' ');
    }
    return frame;
}

nlohmann::json startCommand(const char* audioSource = "system") {
    return {{"action", "start"},
            {"config", {{"audio_source", audioSource}, {"protocol_version", 2}}}};
}

class RealtimeRecognitionTest : public ::testing::Test {
protected:
    RealtimeRecognitionTest() {
        endpoints->lease.leasesEnabled = false;
        endpoints->auth.addAccount({QStringLiteral("u-1"), QStringLiteral("a@example.test"),
                                    QStringLiteral("pw"), QStringLiteral("A")});
        token = endpoints->auth
                    .openSession(QStringLiteral("u-1"), QStringLiteral("s-1"),
                                 QStringLiteral("r-1"), QStringLiteral("rotation_v1"))
                    .toUtf8();
        // Tests that need a slow or failing recogniser replace this factory before they send a
        // start.
        endpoints->realtime.recognizerFactory = [this] {
            return std::make_unique<WordRecognizer>(live);
        };
    }
    // Runs before the members are destroyed, so a factory still blocked on the gate can finish
    // before endpoints is torn down. 100 is far more than the tests acquire.
    ~RealtimeRecognitionTest() override { gate.release(100); } // never leave a worker waiting

    // The counter and the gate stand before endpoints, so they outlive any recogniser or factory
    // call that still uses them.
    std::atomic_int live{0};
    QSemaphore gate;
    std::unique_ptr<fakeservice::FakeService> service =
        std::make_unique<fakeservice::FakeService>();
    std::unique_ptr<fakeservice::EndpointSet> endpoints =
        std::make_unique<fakeservice::EndpointSet>(*service);
    QByteArray token;
};

struct SegmentView {
    std::string id;
    std::string text;
    int revision;
    std::string status;
    bool isFinal;
    bool operator==(const SegmentView&) const = default;
};

// Lets gtest print a readable list when two vectors of segments differ.
std::ostream& operator<<(std::ostream& out, const SegmentView& s) {
    return out << s.id << " '" << s.text << "' r" << s.revision << ' ' << s.status
               << (s.isFinal ? " final" : "");
}

std::vector<SegmentView> segmentsOf(const RealtimeTestClient& client) {
    std::vector<SegmentView> views;
    for (const auto& message : client.messagesOfType("stt")) {
        const auto& d = message["data"];
        views.push_back({d["segment_id"], d["text"], d["revision"], d["status"], d["is_final"]});
    }
    return views;
}

} // namespace

TEST_F(RealtimeRecognitionTest, HypothesesGoOutAsRevisedSegmentsSettledAtEachPauseBeforeTheStop) {
    RealtimeTestClient client;
    ASSERT_TRUE(client.open(service->origin(), token));
    for (int task = 1; task <= 2; ++task) {
        client.send(startCommand("microphone"));
        ASSERT_TRUE(client.waitForStatus("started", 5s));
        for (const char* word : {"hello", "world", "|", "again"}) {
            client.sendAudio(wordFrame(word));
        }
        client.send({{"action", "stop"}});
        ASSERT_TRUE(client.waitFor(
            [&](const nlohmann::json& m) {
                // The count ties the match to this round: two statuses after the first task, four
                // after the second. The stop of the first task cannot pass for that of the second.
                return m["type"] == "status" && m["data"]["state"] == "stopped" &&
                       client.messagesOfType("status").size() == 2 * task;
            },
            5s));
    }
    // Each utterance gets its own id, numbered within its task, and its revisions start at 1.
    // Settling repeats the text under the next revision, so "hello world" appears as 2 and again
    // as 3.
    const std::vector<SegmentView> expected = {
        {"task-1-1", "hello", 1, "partial", false},
        {"task-1-1", "hello world", 2, "partial", false},
        {"task-1-1", "hello world", 3, "completed", true},
        {"task-1-2", "again", 1, "partial", false},
        {"task-1-2", "again", 2, "completed", true}, // the stop settles the last utterance
        {"task-2-1", "hello", 1, "partial", false},
        {"task-2-1", "hello world", 2, "partial", false},
        {"task-2-1", "hello world", 3, "completed", true},
        {"task-2-2", "again", 1, "partial", false},
        {"task-2-2", "again", 2, "completed", true},
    };
    EXPECT_EQ(segmentsOf(client), expected);
    // Each stop is answered after the last caption of its task, and says the tail is complete.
    const auto& messages = client.messages();
    ASSERT_EQ(messages.back()["type"], "status");
    EXPECT_EQ(messages.back()["data"]["tail_complete"], true);
    EXPECT_EQ(messages[messages.size() - 2]["data"]["segment_id"], "task-2-2");
    for (const auto& message : client.messagesOfType("stt")) {
        EXPECT_EQ(message["data"]["audio_source"], "microphone");
        EXPECT_EQ(message["data"]["epoch"], 0);
    }
    // A task's recogniser lives from its start to its stop.
    EXPECT_TRUE(testsupport::waitUntil([&] { return live == 0; }));
}

TEST_F(RealtimeRecognitionTest, ASlowRecogniserDoesNotHoldUpTheSockets) {
    endpoints->realtime.recognizerFactory = [this] {
        gate.acquire(); // the model takes its time to load
        return std::make_unique<WordRecognizer>(live);
    };
    RealtimeTestClient client;
    ASSERT_TRUE(client.open(service->origin(), token));
    client.send(startCommand());
    // The started status comes although the factory is still blocked, so starting a task does not
    // wait for its recogniser.
    ASSERT_TRUE(client.waitForStatus("started", 5s));
    client.sendAudio(wordFrame("early"));

    // While the recogniser is still being made, another client is served at once.
    RealtimeTestClient other;
    ASSERT_TRUE(other.open(service->origin(), token));
    other.sendRaw(QStringLiteral("not a command"));
    ASSERT_TRUE(other.waitFor([](const nlohmann::json& m) { return m["type"] == "error"; }, 5s));
    // Nobody can have read the frame yet; a caption here would mean that the gate did not hold.
    EXPECT_TRUE(client.messagesOfType("stt").isEmpty());

    gate.release();
    const auto caption =
        client.waitFor([](const nlohmann::json& m) { return m["type"] == "stt"; }, 5s);
    ASSERT_TRUE(caption);
    EXPECT_EQ((*caption)["data"]["text"], "early"); // audio sent meanwhile was kept, in order
}

TEST_F(RealtimeRecognitionTest, AClientThatGoesMidTaskFreesItsRecogniser) {
    RealtimeTestClient client;
    ASSERT_TRUE(client.open(service->origin(), token));
    client.send(startCommand());
    client.sendAudio(wordFrame("hello"));
    ASSERT_TRUE(client.waitFor([](const nlohmann::json& m) { return m["type"] == "stt"; }, 5s));
    // The caption shows that the recogniser exists, so the drop to 0 below is a real release and
    // not a count that never rose.
    ASSERT_EQ(live, 1);
    client.abort();
    EXPECT_TRUE(testsupport::waitUntil([&] { return live == 0; }));

    // And a service that ends with a task running frees it before it is gone.
    RealtimeTestClient second;
    ASSERT_TRUE(second.open(service->origin(), token));
    second.send(startCommand());
    ASSERT_TRUE(testsupport::waitUntil([&] { return live == 1; }));
    endpoints.reset();
    // Checked without a wait: destroying the endpoints has to finish the worker's task before it
    // returns.
    EXPECT_EQ(live, 0);
}

TEST_F(RealtimeRecognitionTest, ARecogniserThatCannotBeMadeEndsTheTaskWithAnInternalError) {
    // The exception must not escape from the worker; the client sees it as an error that ends the
    // task, without the text of the exception.
    endpoints->realtime.recognizerFactory = []() -> std::unique_ptr<fakeservice::Recognizer> {
        throw std::runtime_error("the speech model is missing");
    };
    RealtimeTestClient client;
    ASSERT_TRUE(client.open(service->origin(), token));
    client.send(startCommand());
    const auto error =
        client.waitFor([](const nlohmann::json& m) { return m["type"] == "error"; }, 5s);
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)["data"],
              nlohmann::json(
                  {{"code", "RECOGNIZER_FAILED"}, {"origin", "internal"}, {"terminal", true}}));
    client.sendAudio(wordFrame("ignored"));
    // The failed task still accepts audio and a stop, so a client can close it in the usual way.
    client.send({{"action", "stop"}});
    EXPECT_TRUE(client.waitForStatus("stopped", 5s));
    EXPECT_TRUE(client.messagesOfType("stt").isEmpty());
}

TEST_F(RealtimeRecognitionTest, MalformedFramesGetAnErrorReplyAndTheSocketStaysUsable) {
    struct Case {
        const char* frame;
        const char* code;
    };
    // A start whose config is absent or no object gets its own code; whatever cannot be read as a
    // known command gets INVALID_REQUEST.
    const Case cases[] = {
        {"not json", "INVALID_REQUEST"},
        {"[]", "INVALID_REQUEST"},
        {"{}", "INVALID_REQUEST"},
        {R"({"action":5})", "INVALID_REQUEST"},
        {R"({"action":"dance"})", "INVALID_REQUEST"},
        {R"({"action":"start"})", "INVALID_REALTIME_CONFIG"},
        {R"({"action":"start","config":[1]})", "INVALID_REALTIME_CONFIG"},
        {"\xff\xfe", "INVALID_REQUEST"},
    };
    RealtimeTestClient client;
    ASSERT_TRUE(client.open(service->origin(), token));
    int errors = 0;
    for (const Case& c : cases) {
        // fromLatin1 maps each byte to a character, so the last case arrives as valid text that is
        // not JSON, not as broken UTF-8.
        client.sendRaw(QString::fromLatin1(c.frame));
        ++errors;
        // Each bad frame must bring exactly one more error, so the last one in the list belongs to
        // the frame just sent.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return client.messagesOfType("error").size() == errors;
        })) << c.frame;
        const auto data = client.messagesOfType("error").back()["data"];
        EXPECT_EQ(data["code"], c.code) << c.frame;
        EXPECT_EQ(data["terminal"], false) << c.frame;
    }
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(live, 0); // no malformed start made a recogniser
    client.send(startCommand());
    EXPECT_TRUE(client.waitForStatus("started", 5s));
}
