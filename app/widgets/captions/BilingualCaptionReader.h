#pragma once

#include "app/widgets/captions/CaptionTextStyle.h"

#include <QPointer>
#include <QWidget>

class CaptionLabelLine;
class CaptionReadingPane;

// Divides a fixed height between a translation pane and, below a divider, a source pane, in
// whole lines; when the height is too small for two lines of each it says so on top and gives
// each pane one line at least. Keeps no caption data: its owner sets the texts it shows.
class BilingualCaptionReader : public QWidget {
    Q_OBJECT

public:
    struct Texts {
        QString translation;
        QString source;
    };

    BilingualCaptionReader(const QString& translationKey, const QString& sourceKey,
                           QWidget* parent = nullptr);

    // A new segment key gives both panes a fresh state (following, not reviewing).
    void setSegmentKey(const QString& segmentKey);
    void setTexts(const QString& translation, const QString& source);
    void setStyles(const CaptionTextStyle& translation, const CaptionTextStyle& source);
    void setFollow(bool follow);
    void setShowSource(bool show);
    void setShowLabels(bool show);
    void setLabelColor(const QColor& colour);

    // The label line style: 12 px with a 14 px line.
    static CaptionTextStyle labelStyle(const QColor& colour);
    bool isSmall() const { return m_small; }
    bool showsSource() const;
    CaptionReadingPane* translationPane() const;
    CaptionReadingPane* sourcePane() const;
    QWidget* translationSlot() const { return m_translationSlot; }
    QWidget* sourceSlot() const { return m_sourceSlot; }

Q_SIGNALS:
    void reviewStarted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void makePanes();
    void relayout();
    void retranslate();
    void placeSlot(QWidget* slot, CaptionLabelLine* label, CaptionReadingPane* pane, int top,
                   int height);

    QString m_translationKey;
    QString m_sourceKey;
    QString m_segmentKey;
    QString m_translationText;
    QString m_sourceText;
    CaptionTextStyle m_translationStyle;
    CaptionTextStyle m_sourceStyle;
    bool m_follow = true;
    bool m_showSource = true;
    bool m_showLabels = false;
    QColor m_labelColor;
    bool m_small = false;
    int m_dividerTop = -1;
    int m_dividerHeight = 0;
    CaptionLabelLine* m_hint;
    QWidget* m_translationSlot;
    QWidget* m_sourceSlot;
    CaptionLabelLine* m_translationLabel;
    CaptionLabelLine* m_sourceLabel;
    QPointer<CaptionReadingPane> m_translation;
    QPointer<CaptionReadingPane> m_source;
};
