#pragma once

#include "app/core/CaptionRowList.h"
#include "app/screens/home/live/LiveSessionState.h"
#include "app/widgets/captions/CaptionDisplay.h"

#include <QWidget>

#include <optional>

class CaptionListView;
class LiveReaderFooter;
class LiveReaderHeader;
class QLabel;
class QPushButton;
class QStackedWidget;

// The live reader: the session status with the view and density menus, notices about the
// session, the caption rows of the current or last session (or an empty state) and a footer
// with the elapsed time, the row count and the save state. It decides when the list follows
// the newest caption: a user scroll or a review inside a row freezes the rows shown until
// "Back to latest". The session's data comes from the engine as `LiveSessionState`.
class LiveCaptionReader : public QWidget {
    Q_OBJECT

public:
    explicit LiveCaptionReader(QWidget* parent = nullptr);
    ~LiveCaptionReader() override;

    // New engine fields; repaints what they change (the rows always).
    void setSession(const LiveSessionState& state);
    const LiveSessionState& session() const { return m_state; }
    // The session clock alone moved on: repaints the status, nothing else.
    void setElapsedSeconds(qint64 seconds);
    // Repaints the rows from the session's reducer (the engine's batched repaint).
    void refresh();
    // Jumps to the newest caption when following.
    void scrollToBottom();

    CaptionView captionView() const { return m_view; }
    void setCaptionView(CaptionView view);
    CaptionDensity captionDensity() const { return m_density; }
    void setCaptionDensity(CaptionDensity density);
    bool followLatest() const { return m_followLatest; }
    const std::optional<CaptionRowList>& frozenRows() const { return m_frozen; }
    // Stops following and shows `rows` from now on; nothing when not following.
    void pauseCaptionFollow(const CaptionRowList& rows);
    // Follows the newest caption again (Back to latest, and every new session).
    void resumeFollowing();

    CaptionListView* list() const { return m_list; }
    // The rows shown now.
    CaptionRowList shownRows() const;

Q_SIGNALS:
    void captionViewChanged(CaptionView view);
    void captionDensityChanged(CaptionDensity density);
    // The rows, status and notices were presented anew (not for a clock tick alone).
    void presented();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Everything: the menus, notices and the back button as well as what presentCaptions shows.
    void repaintAll();
    // What a caption batch can change: the rows, the status pill, the empty state and the footer.
    void presentCaptions();
    void refreshNotices();
    void refreshEmptyState();
    bool chinese() const;
    bool largeText() const;

    LiveSessionState m_state;
    CaptionView m_view = CaptionView::bilingual;
    CaptionDensity m_density = CaptionDensity::standard;
    bool m_followLatest = true;
    std::optional<CaptionRowList> m_frozen;

    LiveReaderHeader* m_header;
    QWidget* m_notices;
    QWidget* m_tailNotice;
    QLabel* m_tailText;
    QWidget* m_writeNotice;
    QLabel* m_writeText;
    QWidget* m_terminologyNotice;
    QLabel* m_terminologyText;
    QStackedWidget* m_body;
    CaptionListView* m_list;
    QWidget* m_empty;
    QLabel* m_emptyIcon;
    QLabel* m_emptyTitle;
    QLabel* m_emptyText;
    QWidget* m_keyCaps;
    QLabel* m_keyCapsLabel;
    QPushButton* m_backToLatest;
    LiveReaderFooter* m_footer;
};
