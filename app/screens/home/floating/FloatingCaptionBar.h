#pragma once

#include "app/core/CaptionRowList.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class BilingualCaptionReader;
class FloatingBarHeader;
class QLabel;
class QMenu;
class QScrollArea;

// The compact caption bar of floating caption mode: a header with a drag handle, the status and
// its controls, optional notices, and the newest caption row in a bilingual reader. It is
// always dark. It is a passive view: it reaches the workspace only through its signals. Text
// size and source visibility start from the workspace's values and are reported back; pausing
// (reviewing an older line) lives in the bar alone, so a new session's bar follows again.
//
// Keys: Escape returns to the main window, Ctrl+Shift+S starts or stops, Ctrl+Shift+L toggles
// following; a held key acts again on each auto-repeat.
class FloatingCaptionBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFontSizes[] = {22, 26, 30};

    FloatingCaptionBar(double fontSize, bool showOriginal, QWidget* parent = nullptr);
    ~FloatingCaptionBar() override;

    void setRows(const CaptionRowList& rows);
    // Capture runs, a realtime session is active or a capture stop is still unconfirmed.
    void setRunning(bool running);
    void setBusy(bool busy);
    void setReturnBlocked(bool blocked);
    // Notices shown under the header; the bar takes `notice` over (null for none). A new
    // identity means new content.
    void setNotice(QWidget* notice, const QString& identity);
    // A new session: a fresh state that follows the newest caption, with this text size and
    // source visibility.
    void restart(double fontSize, bool showOriginal);

    bool paused() const { return m_frozen.has_value(); }
    double fontSize() const { return m_fontSize; }
    bool showOriginal() const { return m_showOriginal; }
    bool hovering() const { return m_hovering; }
    QString statusText() const;
    // The rows shown: the frozen copy while paused.
    CaptionRowList shownRows() const;
    BilingualCaptionReader* reader() const;
    FloatingBarHeader* header() const { return m_header; }
    // The overflow menu, rebuilt for the current state.
    QMenu* menu();

    void pauseFollow();
    void toggleFollow();
    void chooseMenuEntry(const QString& value);

Q_SIGNALS:
    void startStopRequested();
    void returnRequested();
    void hideRequested();
    void dragRequested();
    void compactRequested();
    void expandRequested();
    void fontSizeChanged(double size);
    void showOriginalChanged(bool shown);
    void readingHeightChanged(double height);
    void ensureReadingHeight(double height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void setFrozen(std::optional<CaptionRowList> frozen);
    void logShown(const CaptionSegment& segment);
    void relayoutBody();
    void checkLayoutSignature();
    void measure();
    bool chinese() const;
    std::optional<CaptionRow> shownRow() const;

    CaptionRowList m_rows;
    std::optional<CaptionRowList> m_frozen;
    double m_fontSize;
    bool m_showOriginal;
    bool m_running = false;
    bool m_busy = false;
    bool m_returnBlocked = false;
    bool m_hovering = false;
    QString m_noticeIdentity;
    QString m_lastLayout;
    QString m_loggedRevision; // the segment and revision last logged as shown
    bool m_measureQueued = false;

    FloatingBarHeader* m_header;
    QScrollArea* m_noticeBox;
    QPointer<QWidget> m_notice;
    QWidget* m_captionArea;
    QLabel* m_empty;
    BilingualCaptionReader* m_reader;
    QMenu* m_menu;
};
