/*
 * Plays a scripted list of answers to start commands by setting the endpoint's reply fields ahead
 * of each start. prepare() loads the entry at m_starts into answerStart and startedData;
 * onCommand() sends the refusal itself if that entry is an error, then advances the counter and
 * prepares the next. One counter serves all connections, so entries are used up in order of
 * arrival, whichever connection sends the start.
 */
#include "tools/orvanta-local-service/LocalStartReplies.h"

#include "tests/fake_service/RealtimeEndpoint.h"
#include "tools/orvanta-local-service/LocalCaptions.h"

#include <QFile>

namespace localcaptions {

QList<nlohmann::json> parseStartReplies(const QByteArray& json) {
    QList<nlohmann::json> replies = parseCaptions(json);
    for (qsizetype i = 0; i < replies.size(); ++i) {
        // parseCaptions has already established a text type and an object data in each entry, so
        // both can be indexed without further checks, here and in the class below.
        const auto& type = replies[i]["type"];
        if (type != "status" && type != "error") {
            throw CaptionsFileError("start reply " + std::to_string(i) +
                                    " is neither a \"status\" nor an \"error\"");
        }
    }
    return replies;
}

QList<nlohmann::json> readStartRepliesFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw CaptionsFileError("cannot read the start replies file: " +
                                file.errorString().toStdString());
    }
    return parseStartReplies(file.readAll());
}

LocalStartReplies::LocalStartReplies(fakeservice::RealtimeEndpoint& realtime,
                                     QList<nlohmann::json> replies, QObject* parent)
    : QObject(parent)
    , m_realtime(realtime)
    , m_replies(std::move(replies)) {
    connect(&m_realtime, &fakeservice::RealtimeEndpoint::commandReceived, this,
            &LocalStartReplies::onCommand);
    prepare();
}

void LocalStartReplies::prepare() {
    // Both fields are reset first, so that one entry's refusal or data does not carry over to the
    // next start. With two entries, the third start finds m_starts at 2 and keeps these values.
    m_realtime.answerStart = true;
    m_realtime.startedData.reset();
    if (m_starts >= m_replies.size()) {
        return;
    }
    const nlohmann::json& reply = m_replies[m_starts];
    if (reply["type"] == "error") {
        // Answered by onCommand once the start arrives.
        m_realtime.answerStart = false;
        return;
    }
    nlohmann::json started = {{"state", "started"},
                              {"ready", true},
                              {"protocol_version", 2},
                              {"taskId", "local-start-" + std::to_string(m_starts + 1)}};
    // Replaces top-level keys only: data of {"ready": false} changes that field and keeps the
    // state, protocol version and generated task id.
    started.update(reply["data"]);
    m_realtime.startedData = started;
}

void LocalStartReplies::onCommand(int index, const nlohmann::json& command) {
    // Only what the endpoint takes for a start: the action with a config object.
    if (!command.is_object() || command.value("action", nlohmann::json()) != "start" ||
        !command.contains("config") || !command["config"].is_object()) {
        return;
    }
    // prepare() clears answerStart only for an error entry at m_starts, so the index is within the
    // list here.
    if (!m_realtime.answerStart) {
        m_realtime.sendMessage(index, QStringLiteral("error"), m_replies[m_starts]["data"]);
    }
    ++m_starts;
    prepare();
}

} // namespace localcaptions
