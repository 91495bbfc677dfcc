#pragma once

#include "app/models/LocalDataCleanupResult.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The inline notice that the clean-up after a final account deletion did not finish, with a
// button that runs it again; disabled while that retry runs. A retry that completed (or found
// the clean-up no longer this user's) is reported as resolved. Texts follow the locale.
class LocalDataCleanupFailedNotice : public QWidget {
    Q_OBJECT

public:
    using RetryAction = std::function<QCoro::Task<LocalDataCleanupResult>()>;

    LocalDataCleanupFailedNotice(RetryAction onRetry, std::function<void()> onResolved,
                                 QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    QCoro::Task<void> retry();
    void setBusy(bool busy);

    RetryAction m_onRetry;
    std::function<void()> m_onResolved;
    bool m_busy = false;
    QLabel* m_message;
    QPushButton* m_button;
};
