#pragma once

#include "app/core/CaptionReducer.h"
#include "app/models/CaptionSegment.h"
#include "app/models/HistoryEntry.h"
#include "toolkit/async/SerialChain.h"
#include "toolkit/async/SharedFuture.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class CaptionRepository;

// The writer of one live session: holds its reducer, numbers segment keys in the order they
// are first accepted (their places in the reducer), and checkpoints every accepted change into the
// store one write at a time, in order, so a crash loses at most the writes in flight; changes made
// while a write is in flight join the one queued checkpoint (the newest per key). A failed write
// leaves the captions in memory and is remembered; finish writes everything once more and closes
// the session. UI thread only; hold it in a shared_ptr (queued writes keep it alive).
class CaptionSessionJournal : public std::enable_shared_from_this<CaptionSessionJournal> {
public:
    struct Arguments {
        std::shared_ptr<CaptionRepository> repository;
        QString sessionKey;
        QString sourceLanguage;
        qint64 startedAt = 0;
        QString targetLanguage;
        QString userId;
    };

    // Opens the session at once; await pending() for the outcome.
    static std::shared_ptr<CaptionSessionJournal> create(Arguments arguments);

    // Applies `segment` to the reducer and, when taken, queues its checkpoint.
    bool apply(const CaptionSegment& segment);
    // Marks the epoch's partial segments incomplete and queues a checkpoint of that epoch.
    void interruptEpoch(qint64 epoch);
    // Freezes the reducer, waits for the queued writes, writes every segment once more and
    // closes the session; the first call's end time, outcome and tail flag hold for later
    // calls. Gives the history entry, or none when no segment has text.
    QCoro::Task<std::optional<HistoryEntry>> finish(qint64 endedAt, QString outcome,
                                                    bool tailComplete = false);

    CaptionReducer& reducer() { return *m_reducer; }
    const QString& sessionKey() const { return m_args.sessionKey; }
    const QString& userId() const { return m_args.userId; }
    // The tail of the write chain; fails only while the opening failed and nothing followed.
    toolkit::SharedFuture<void> pending() const { return m_pending; }
    // The last failed write: the stored captions lag behind memory while it is set.
    std::exception_ptr writeError() const { return m_writeError; }
    QString writeErrorText() const;

private:
    explicit CaptionSessionJournal(Arguments arguments);

    QCoro::Task<void> begin();
    void enqueue(std::vector<CaptionSegment> segments);
    QCoro::Task<void> writeCheckpoint(bool afterBegin, std::vector<CaptionSegment> segments);
    QCoro::Task<void> recordFailure(toolkit::SharedFuture<void> link);

    // Changes waiting for the write in flight, newest per segment key, in first-change order.
    // Starts from segments of distinct keys; its index of keys is made only when a change
    // joins, as most batches are taken at once.
    struct WaitingCheckpoint {
        std::vector<CaptionSegment> segments;
        QHash<QString, std::size_t> slots;
        bool indexed = false;
        void add(CaptionSegment segment);
    };
    void markUnstored(const QHash<QString, qint64>& keys);

    Arguments m_args;
    // Shared with the store once frozen, which reads its segments on the database thread.
    std::shared_ptr<CaptionReducer> m_reducer = std::make_shared<CaptionReducer>();
    toolkit::SerialChain m_chain;
    toolkit::SharedFuture<void> m_opened;
    toolkit::SharedFuture<void> m_pending;
    bool m_linked = false;
    std::exception_ptr m_writeError;
    std::optional<qint64> m_endedAt;
    std::optional<QString> m_outcome;
    std::optional<bool> m_tailComplete;
    // The checkpoint queued but not yet started: later changes join it, so a store slower than
    // the captions holds one batch rather than a write per frame.
    std::shared_ptr<WaitingCheckpoint> m_waiting;
    // Places in the reducer of segments whose write failed or that freezing changed: all the
    // store may lack once the chain is drained, since every other change was written.
    std::set<std::size_t> m_unstored;
};
