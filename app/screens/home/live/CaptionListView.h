#pragma once

#include "app/core/CaptionRowList.h"
#include "app/widgets/captions/CaptionDisplay.h"

#include <QHash>
#include <QWidget>

#include <vector>

class CaptionSegmentRow;
class CaptionViewportWatcher;
class QScrollArea;
class QVBoxLayout;

// The caption rows of the live reader, at most 820 pixels wide and centred. One row widget per
// row identity is kept and updated in place, so selections and reader state survive every
// repaint; rows that leave the list are dropped. Rows hold their text widgets only near the view.
// While following, the list jumps to its end whenever its content grows; a user scroll of more than
// 24 pixels away from the end is reported once per scroll.
class CaptionListView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxRowWidth = 820;
    static constexpr int kReviewDistance = 24;
    static constexpr int kSideMargin = 16;

    explicit CaptionListView(QWidget* parent = nullptr);

    // Shows `rows`; each row's identity is `identityPrefix`, ":" and its segment key.
    void present(const CaptionRowList& rows, const QString& identityPrefix, CaptionView view,
                 CaptionDensity density, bool following);
    // Jumps to the end of the list when following.
    void scrollToBottom();

    CaptionSegmentRow* rowWidget(const QString& identityKey) const;
    QList<CaptionSegmentRow*> rowWidgets() const;
    QScrollArea* scrollArea() const { return m_scroll; }

Q_SIGNALS:
    // The user scrolled towards older captions, or started reviewing inside a row's reader.
    void reviewStarted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void presentRows();
    void applySideMargins();
    void onUserScroll();

    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_rowsLayout;
    CaptionViewportWatcher* m_watcher;
    QHash<QString, CaptionSegmentRow*> m_rows;
    QStringList m_order;
    CaptionRowList m_shown;
    QString m_prefix;
    // The list presented last, its rows' addresses in order and its prefix.
    CaptionRowList m_presented;
    std::vector<const CaptionRow*> m_presentedAt;
    QString m_presentedPrefix;
    CaptionView m_view = CaptionView::bilingual;
    CaptionDensity m_density = CaptionDensity::standard;
    bool m_following = true;
    bool m_jumping = false;
};
