#include "app/core/time/Scheduler.h"

#include <QTimer>

namespace {

class TimerCall final : public ScheduledCall {
public:
    TimerCall(Instant target, std::function<Instant()> clock, std::chrono::milliseconds maxPiece,
              std::function<void()> callback)
        : m_target(target)
        , m_clock(std::move(clock))
        , m_maxPiece(maxPiece)
        , m_callback(std::move(callback)) {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { arm(); });
        // Never call back from inside schedule(): the caller has not stored the handle yet.
        m_timer->start(0);
    }

    // The callback may destroy its own call from inside the timer's signal, so the timer goes
    // away later.
    ~TimerCall() override {
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        m_timer->stop();
        m_timer->deleteLater();
    }

    void cancel() override {
        m_timer->stop();
        m_callback = nullptr;
    }

private:
    void arm() {
        if (!m_callback) {
            return;
        }
        const auto remaining = m_target - m_clock();
        if (remaining <= std::chrono::microseconds::zero()) {
            auto callback = std::exchange(m_callback, nullptr);
            callback(); // may destroy this call: touch nothing afterwards
            return;
        }
        // Round up so the piece never ends before the target.
        auto piece = std::chrono::ceil<std::chrono::milliseconds>(remaining);
        if (piece > m_maxPiece) {
            piece = m_maxPiece;
        }
        m_timer->start(piece);
    }

    Instant m_target;
    std::function<Instant()> m_clock;
    std::chrono::milliseconds m_maxPiece;
    std::function<void()> m_callback;
    QTimer* m_timer = new QTimer;
};

} // namespace

QtScheduler::QtScheduler(std::function<Instant()> clock, std::chrono::milliseconds maxPiece)
    : m_clock(std::move(clock))
    , m_maxPiece(maxPiece) {}

std::unique_ptr<ScheduledCall> QtScheduler::schedule(std::chrono::microseconds delay,
                                                     std::function<void()> callback) {
    return std::make_unique<TimerCall>(m_clock() + delay, m_clock, m_maxPiece, std::move(callback));
}
