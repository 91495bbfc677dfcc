#pragma once

#include <QWidget>

#include <optional>

class FloatingControlButton;
class QGraphicsOpacityEffect;
class QGridLayout;
class QLabel;
class QToolButton;
class QVariantAnimation;

// The header of the floating caption bar: drag handle, status dot and text, the follow, return
// and start/stop controls and the menu button, in one row or, when narrow, with the controls
// stacked under the status. It fades to 0.72 while captions run unattended.
class FloatingBarHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr double kFadedOpacity = 0.72;

    explicit FloatingBarHeader(QWidget* parent = nullptr);

    struct State {
        QString status;
        bool paused = false;
        bool running = false;
        bool busy = false;
        bool returnBlocked = false;
        bool hovering = false;
        bool chinese = false;
    };
    void present(const State& state);
    bool isStacked() const { return m_stacked; }
    // The opacity the header is fading towards.
    double targetOpacity() const { return m_target; }

    FloatingControlButton* followButton() const { return m_follow; }
    FloatingControlButton* returnButton() const { return m_return; }
    FloatingControlButton* startStopButton() const { return m_startStop; }
    QToolButton* menuButton() const { return m_menuButton; }
    QLabel* statusLabel() const { return m_status; }

Q_SIGNALS:
    void followPressed();
    void returnPressed();
    void startStopPressed();
    void menuPressed();
    void dragStarted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange();

    State m_state;
    bool m_stacked = false;
    double m_target = 1.0;
    QLabel* m_handle;
    QLabel* m_dot;
    QLabel* m_status;
    FloatingControlButton* m_follow;
    FloatingControlButton* m_return;
    FloatingControlButton* m_startStop;
    QToolButton* m_menuButton;
    QWidget* m_controls;
    QGridLayout* m_grid;
    QGraphicsOpacityEffect* m_opacity;
    QVariantAnimation* m_fade;
};
