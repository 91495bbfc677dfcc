#pragma once

#include "app/design_system/IconFont.h"

#include <QVariant>
#include <QWidget>

#include <vector>

class QAbstractButton;

// One segment of a segmented choice.
struct SegmentOption {
    QVariant value;
    QString label;
    IconGlyph icon;
    QString key; // identity of the segment, when given
    bool enabled = true;
};

// A choice between a few options on a track: side by side when their labels fit, stacked
// otherwise (or always when `vertical`). It never changes its own selection: a tap on an
// enabled segment reports its value, and the owner sets the new selection. Without a handler
// (`setInteractive(false)`) the whole control is drawn faded and does not react.
class SegmentedChoice : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedChoice(QWidget* parent = nullptr);

    void setOptions(std::vector<SegmentOption> options);
    void setSelected(const QVariant& value);
    const QVariant& selected() const { return m_selected; }
    void setInteractive(bool interactive);
    bool isInteractive() const { return m_interactive; }
    void setVertical(bool vertical);
    // Whether the segments are stacked at the current width.
    bool isStacked() const { return m_stacked; }
    // Whether `width` (inside the track) stacks segments whose widest label is `widestLabel`.
    static bool stacksAt(double width, std::size_t count, double widestLabel);
    QAbstractButton* segment(const QVariant& value) const;
    // How far the segment of `value` shows the selected look: 1 selected, 0 not, between while
    // the change animates.
    double selectionLevel(const QVariant& value) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void changed(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Segment;
    double widestLabel() const;
    bool stackedAt(int width) const;
    void relayout();
    void refreshSegments();

    std::vector<SegmentOption> m_options;
    std::vector<Segment*> m_segments;
    QVariant m_selected;
    bool m_interactive = true;
    bool m_vertical = false;
    bool m_stacked = false;
};
