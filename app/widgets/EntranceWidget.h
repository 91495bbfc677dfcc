#pragma once

#include "app/widgets/EntranceFrame.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

class EntranceEffect;
class QTimer;
class QVariantAnimation;

// Base of the entrance animations: holds one child, waits `delay` after it is first shown,
// then runs once for `duration`. What is drawn at each moment is a pure function of the time
// since the element was first shown (frameAt), so it can be checked without waiting.
// Destroying the element stops its timer and animation with it.
class EntranceWidget : public QWidget {
    Q_OBJECT

public:
    ~EntranceWidget() override;

    QWidget* child() const { return m_child; }
    std::chrono::milliseconds delay() const { return m_delay; }
    std::chrono::milliseconds duration() const { return m_duration; }

    // The frame `elapsed` after the element was first shown.
    EntranceFrame frameAt(std::chrono::milliseconds elapsed) const;
    // True once the run has finished and the child is drawn directly again.
    bool isSettled() const { return m_settled; }
    bool isRunning() const;

protected:
    EntranceWidget(QWidget* child, std::chrono::milliseconds delay,
                   std::chrono::milliseconds duration, QWidget* parent);

    // The frame at `t` (0..1) of the run, before any easing.
    virtual EntranceFrame frameAtProgress(qreal t) const = 0;

    void showEvent(QShowEvent* event) override;

private:
    void startRun();
    void applyFrame(const EntranceFrame& frame);
    void settle();

    QPointer<QWidget> m_child;
    std::chrono::milliseconds m_delay;
    std::chrono::milliseconds m_duration;
    EntranceEffect* m_effect = nullptr;
    QTimer* m_delayTimer = nullptr;
    QVariantAnimation* m_animation = nullptr;
    bool m_started = false;
    bool m_settled = false;
};
