#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace fakeservice {
class RealtimeEndpoint;
}

namespace localcaptions {

// Sends `count` settled caption rows, a source sentence and its translation each, after every
// started task: a long session's captions in seconds, for measuring the program under them.
// Rows go out in batches while the socket has drained what went before, so the program takes
// them as fast as it reads rather than from one huge burst; a stop or a closed socket ends it.
class LocalCaptionRows : public QObject {
    Q_OBJECT

public:
    LocalCaptionRows(fakeservice::RealtimeEndpoint& realtime, int count, QObject* parent = nullptr);

    // The two messages of row `row` (from 1) of the `task`-th started task: an "stt" and its
    // "translation", both completed.
    static QList<QByteArray> rowMessages(int task, int row);

Q_SIGNALS:
    // Every row of the task went out on connection `index`.
    void allSent(int index, int task);

private:
    struct Stream {
        int index = 0;
        int task = 0;
        int next = 1;
    };

    void onCommand(int index, const nlohmann::json& command);
    void sendBatches();

    static constexpr int kBatchRows = 100;
    static constexpr qint64 kMaxQueuedBytes = 256 * 1024;

    fakeservice::RealtimeEndpoint& m_realtime;
    int m_count;
    int m_tasks = 0;
    QList<Stream> m_streams;
    QTimer m_pacer;
};

} // namespace localcaptions
