#pragma once

#include "app/widgets/captions/CaptionTextStyle.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class CaptionText;

// One selectable caption pane of a fixed height that shows whole last lines and keeps the
// newest line in view. When the user scrolls up more than 24 pixels or selects text, it stops
// following and reports `reviewStarted` once; it follows again only after its owner turns
// following off and on.
class CaptionReadingPane : public QWidget {
    Q_OBJECT

public:
    static constexpr int kReviewDistance = 24;
    static constexpr int kFollowIntervalMs = 150;

    CaptionReadingPane(const QString& textKey, QWidget* parent = nullptr);

    void setStyle(const CaptionTextStyle& style);
    void setText(const QString& text);
    QString text() const;
    void setFollow(bool follow);
    bool follow() const { return m_follow; }
    bool reviewing() const { return m_reviewing; }
    // The height the pane draws in, within the height it was given.
    int paneHeight() const { return m_paneHeight; }
    CaptionText* textView() const { return m_text; }
    // Jumps made to the bottom so far, and whether one is still due.
    int jumpCount() const { return m_jumps; }
    bool followPending() const { return m_followQueued || m_followTimer.isActive(); }
    // At most one jump per interval (150 ms unless set).
    void setFollowInterval(int milliseconds) { m_followInterval = milliseconds; }

Q_SIGNALS:
    void reviewStarted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    void requestFollow();
    void queueFollow();
    void jumpAfterFrame();
    void review();
    void onUserScroll(int action);

    CaptionText* m_text;
    CaptionTextStyle m_style;
    bool m_follow = true;
    bool m_reviewing = false;
    bool m_followQueued = false;
    bool m_jumping = false;
    QTimer m_followTimer;
    QElapsedTimer m_sinceFollow;
    int m_jumps = 0;
    int m_followInterval = kFollowIntervalMs;
    int m_paneHeight = 0;
};
