#include "app/core/CaptionSessionJournal.h"
#include "app/core/AppLogging.h"

#include "app/core/repositories/CaptionRepository.h"

#include <QLoggingCategory>

namespace {

QString journalErrorText(const std::exception_ptr& error) {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

std::shared_ptr<CaptionSessionJournal> CaptionSessionJournal::create(Arguments arguments) {
    std::shared_ptr<CaptionSessionJournal> journal(new CaptionSessionJournal(std::move(arguments)));
    journal->m_opened = journal->m_chain.enqueue<void>(
        [journal = std::weak_ptr(journal)] { return journal.lock()->begin(); });
    journal->m_pending = journal->m_opened;
    return journal;
}

CaptionSessionJournal::CaptionSessionJournal(Arguments arguments)
    : m_args(std::move(arguments)) {}

QCoro::Task<void> CaptionSessionJournal::begin() {
    // Copies: the repository call outlives nothing of ours.
    return m_args.repository->begin(m_args.sessionKey, m_args.userId, m_args.startedAt,
                                    m_args.sourceLanguage, m_args.targetLanguage);
}

bool CaptionSessionJournal::apply(const CaptionSegment& segment) {
    if (!m_reducer->apply(segment)) {
        return false;
    }
    // After a merge the reducer holds more than the argument: write what it holds.
    const CaptionSegment* held = m_reducer->segmentFor(segment.key());
    enqueue({held ? *held : segment});
    return true;
}

void CaptionSessionJournal::interruptEpoch(qint64 epoch) {
    m_reducer->interruptEpoch(epoch);
    // Even an empty checkpoint confirms that the session row is still ours.
    enqueue(m_reducer->segmentsOfEpoch(epoch));
}

void CaptionSessionJournal::WaitingCheckpoint::add(CaptionSegment segment) {
    if (!indexed) {
        slots.reserve(static_cast<qsizetype>(segments.size() + 1));
        for (std::size_t i = 0; i < segments.size(); ++i) {
            slots.insert(segments[i].key(), i);
        }
        indexed = true;
    }
    QString key = segment.key();
    const auto slot = slots.constFind(key);
    if (slot != slots.cend()) {
        segments[*slot] = std::move(segment);
        return;
    }
    slots.insert(std::move(key), segments.size());
    segments.push_back(std::move(segment));
}

void CaptionSessionJournal::enqueue(std::vector<CaptionSegment> segments) {
    if (m_waiting) {
        for (CaptionSegment& segment : segments) {
            m_waiting->add(std::move(segment));
        }
        return;
    }
    // Every caller gives segments of distinct keys.
    m_waiting = std::make_shared<WaitingCheckpoint>();
    m_waiting->segments = std::move(segments);
    const bool afterBegin = !std::exchange(m_linked, true);
    auto self = shared_from_this();
    // The step may run at once, when nothing is in flight.
    auto link = m_chain.enqueue<void>([self, afterBegin, batch = m_waiting] {
        // From here on changes queue a checkpoint of their own.
        if (self->m_waiting == batch) {
            self->m_waiting.reset();
        }
        return self->writeCheckpoint(afterBegin, std::move(batch->segments));
    });
    m_pending = toolkit::SharedFuture<void>::fromTask(recordFailure(link));
}

QCoro::Task<void> CaptionSessionJournal::writeCheckpoint(bool afterBegin,
                                                         std::vector<CaptionSegment> segments) {
    auto self = shared_from_this();
    QHash<QString, qint64> ordinals;
    ordinals.reserve(static_cast<qsizetype>(segments.size()));
    for (const CaptionSegment& segment : segments) {
        QString key = segment.key();
        // A key's place in the reducer is the order it was first accepted in, for good.
        const auto position = m_reducer->positionOf(key);
        ordinals.insert(std::move(key), static_cast<qint64>(position.value_or(0)));
    }
    std::exception_ptr failure;
    try {
        if (afterBegin) {
            // A session that could not be opened takes no write; its failure is recorded.
            m_opened.result();
        }
        co_await m_args.repository->checkpoint(m_args.userId, m_args.sessionKey,
                                               std::move(segments), ordinals);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Some of these may not have reached the store: finish writes them again.
        markUnstored(ordinals);
        std::rethrow_exception(failure);
    }
}

void CaptionSessionJournal::markUnstored(const QHash<QString, qint64>& keys) {
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (const auto position = m_reducer->positionOf(it.key())) {
            m_unstored.insert(*position);
        }
    }
}

QCoro::Task<void> CaptionSessionJournal::recordFailure(toolkit::SharedFuture<void> link) {
    auto self = shared_from_this();
    try {
        co_await link;
    } catch (...) {
        m_writeError = std::current_exception();
        qCWarning(lcCaptionJournal).noquote()
            << QStringLiteral("Captions of the session are kept in memory; storing them failed: %1")
                   .arg(journalErrorText(m_writeError));
    }
}

QString CaptionSessionJournal::writeErrorText() const {
    return journalErrorText(m_writeError);
}

QCoro::Task<std::optional<HistoryEntry>>
CaptionSessionJournal::finish(qint64 endedAt, QString outcome, bool tailComplete) {
    auto self = shared_from_this();
    if (!m_endedAt) {
        m_endedAt = endedAt;
    }
    if (!m_outcome) {
        m_outcome = std::move(outcome);
    }
    if (!m_tailComplete) {
        m_tailComplete = tailComplete;
    }
    // What freezing changes is not stored yet.
    for (const std::size_t position : m_reducer->partialPositions()) {
        m_unstored.insert(position);
    }
    m_reducer->freeze();
    std::exception_ptr openFailure;
    try {
        co_await m_pending;
    } catch (...) {
        openFailure = std::current_exception();
    }
    if (openFailure) {
        if (m_reducer->segmentCount() > 0) {
            std::rethrow_exception(openFailure);
        }
        co_await begin();
        m_pending = toolkit::SharedFuture<void>::ready();
    }
    // The close, with what the chain did not store, in one write; every other change was
    // written by its checkpoint, and the store reads nothing back.
    auto held = std::make_shared<CaptionRepository::HeldCaptions>();
    held->frozen = m_reducer;
    held->unstored.emplace(m_unstored.begin(), m_unstored.end());
    // Frozen rows share their segments and never change: the store joins their texts.
    held->rows = m_reducer->rows();
    auto entry = co_await m_args.repository->finish(m_args.userId, m_args.sessionKey, *m_endedAt,
                                                    *m_outcome, *m_tailComplete, std::move(held));
    m_writeError = nullptr;
    m_unstored.clear();
    co_return entry;
}
