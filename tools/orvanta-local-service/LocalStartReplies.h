#pragma once

#include <QList>
#include <QObject>

#include <nlohmann/json.hpp>

namespace fakeservice {
class RealtimeEndpoint;
}

namespace localcaptions {

// Throws CaptionsFileError unless `json` is a list of {"type": "status" or "error", "data":
// object} messages.
QList<nlohmann::json> parseStartReplies(const QByteArray& json);
QList<nlohmann::json> readStartRepliesFile(const QString& path);

// Answers the start commands of the run in order from a list: the n-th start gets entry n. A
// "status" entry's data goes over the usual started reply; an "error" entry refuses the start
// with its data as an "error" message. Starts past the list get the usual reply.
class LocalStartReplies : public QObject {
    Q_OBJECT

public:
    LocalStartReplies(fakeservice::RealtimeEndpoint& realtime, QList<nlohmann::json> replies,
                      QObject* parent = nullptr);

private:
    // Sets the endpoint up for the next start command.
    void prepare();
    void onCommand(int index, const nlohmann::json& command);

    fakeservice::RealtimeEndpoint& m_realtime;
    QList<nlohmann::json> m_replies;
    qsizetype m_starts = 0;
};

} // namespace localcaptions
