/*
 * Streams numbered caption rows, each a source segment and its translation, to a realtime
 * connection that has started a task. onCommand() queues a stream with the connection's index, a
 * task number and the next row to send. The timer then drives sendBatches(), which sends up to one
 * batch per stream on each tick and emits allSent after the last row. A start or stop command
 * drops what its connection still had queued.
 */
#include "tools/orvanta-local-service/LocalCaptionRows.h"

#include "tests/fake_service/RealtimeEndpoint.h"

#include <algorithm>

namespace localcaptions {

namespace {

nlohmann::json settledSegment(const std::string& id, const std::string& language,
                              const std::string& text) {
    return {{"segment_id", id},      {"language", language}, {"text", text},
            {"revision", 1},         {"epoch", 0},           {"audio_source", "system"},
            {"status", "completed"}, {"is_final", true},     {"speaker_id", 1}};
}

} // namespace

LocalCaptionRows::LocalCaptionRows(fakeservice::RealtimeEndpoint& realtime, int count,
                                   QObject* parent)
    : QObject(parent)
    , m_realtime(realtime)
    , m_count(count) {
    m_pacer.setInterval(1);
    connect(&m_pacer, &QTimer::timeout, this, &LocalCaptionRows::sendBatches);
    connect(&m_realtime, &fakeservice::RealtimeEndpoint::commandReceived, this,
            &LocalCaptionRows::onCommand);
}

QList<QByteArray> LocalCaptionRows::rowMessages(int task, int row) {
    const std::string id = "rows-" + std::to_string(task) + "-" + std::to_string(row);
    const std::string number = std::to_string(row);
    nlohmann::json source =
        settledSegment(id, "en",
                       "Sentence " + number +
                           " of the talk, said at some length so that it wraps like speech "
                           "does");
    nlohmann::json translation =
        settledSegment(id + "-to", "zh", "第 " + number + " 句话的译文，长度和真实的字幕差不多");
    // Links the translation to its row: task 2, row 5 gives the id "rows-2-5-to" pointing at
    // "rows-2-5". The task number keeps ids of successive tasks apart.
    translation["source_segment_id"] = id;
    return {QByteArray::fromStdString(nlohmann::json{{"type", "stt"}, {"data", source}}.dump()),
            QByteArray::fromStdString(
                nlohmann::json{{"type", "translation"}, {"data", translation}}.dump())};
}

void LocalCaptionRows::onCommand(int index, const nlohmann::json& command) {
    if (!command.is_object()) {
        return;
    }
    // The json default accepts an action of any type, so a number simply matches neither word
    // below; with a string default, value() would throw on it.
    const auto action = command.value("action", nlohmann::json());
    if (action != "start" && action != "stop") {
        return;
    }
    // Whatever was still to go on this connection ends with its task.
    m_streams.removeIf([index](const Stream& stream) { return stream.index == index; });
    // A start the endpoint took (a config object) and answered as started.
    const auto config = command.find("config");
    if (action == "start" && config != command.end() && config->is_object() &&
        m_realtime.connection(index).taskId && m_count > 0) {
        m_streams.append({index, ++m_tasks, 1});
        m_pacer.start();
    }
}

void LocalCaptionRows::sendBatches() {
    // i advances only past a stream that stays, since removeAt() moves the next one into place i.
    for (qsizetype i = 0; i < m_streams.size();) {
        Stream& stream = m_streams[i];
        fakeservice::RealtimeEndpoint::Connection& connection = m_realtime.connection(stream.index);
        if (!m_realtime.isOpen(stream.index)) {
            m_streams.removeAt(i);
            continue;
        }
        // A slow client's stream skips the tick instead of piling up data. The limit is tested
        // between batches, so one batch may go past it.
        if (connection.socket->bytesToWrite() < kMaxQueuedBytes) {
            // end is one past the batch's last row, with rows counted from 1. If batches held 100
            // rows, a count of 250 would give ends of 101, 201 and 251.
            const int end = std::min(m_count + 1, stream.next + kBatchRows);
            for (; stream.next < end; ++stream.next) {
                for (const QByteArray& message : rowMessages(stream.task, stream.next)) {
                    m_realtime.sendText(stream.index, message);
                }
            }
            if (stream.next > m_count) {
                // Copied because removeAt() invalidates the reference; the stream is gone from the
                // list before slots hear of it.
                const Stream done = stream;
                m_streams.removeAt(i);
                Q_EMIT allSent(done.index, done.task);
                continue;
            }
        }
        ++i;
    }
    // A stop command that empties the list leaves the timer running until this next tick.
    if (m_streams.isEmpty()) {
        m_pacer.stop();
    }
}

} // namespace localcaptions
