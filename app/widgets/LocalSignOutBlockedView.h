#pragma once

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The page shown while a sign-out could not confirm that the stored sign-in was removed. Its
// one button runs the retry it was given; the button is disabled while that retry runs.
class LocalSignOutBlockedView : public QWidget {
    Q_OBJECT

public:
    using RetryAction = std::function<QCoro::Task<bool>()>;

    explicit LocalSignOutBlockedView(RetryAction onRetry, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> retry();
    void retranslate();
    void setBusy(bool busy);

    RetryAction m_onRetry;
    bool m_busy = false;
    QLabel* m_title;
    QLabel* m_explanation;
    QPushButton* m_button;
};
