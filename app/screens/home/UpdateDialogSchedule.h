#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

// Opens the update dialog of a version check at most once at a time: a mandatory update right
// after the current turn of the event loop, an optional one after a delay. A check that answers
// while a dialog is scheduled replaces what it will show (and brings it forward when the update
// became mandatory); one that answers while a dialog is open is dropped, since the user is
// already looking at it. A schedule dropped with its owner never opens anything.
class UpdateDialogSchedule : public QObject {
    Q_OBJECT

public:
    // Opens the dialog and answers it; the dialog is open for as long as that object lives.
    using Opener = std::function<QObject*()>;

    explicit UpdateDialogSchedule(std::chrono::milliseconds optionalDelay = std::chrono::seconds(3),
                                  QObject* parent = nullptr);

    void request(Opener open, bool mandatory);
    bool isScheduled() const { return m_timer.isActive(); }
    bool isOpen() const { return !m_shown.isNull(); }

private:
    void fire();

    std::chrono::milliseconds m_optionalDelay;
    QTimer m_timer;
    Opener m_open;
    QPointer<QObject> m_shown;
};
