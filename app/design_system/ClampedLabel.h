#pragma once

#include <QLabel>

// A word-wrapped plain-text label shown in at most `maxLines` lines; text that needs more ends
// the last line with an ellipsis instead of showing part of a line below it. `text()` keeps the
// whole text.
class ClampedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClampedLabel(int maxLines, QWidget* parent = nullptr);

    int maxLines() const { return m_maxLines; }
    // The lines as painted at `width`, the last one elided when the text is longer.
    QStringList visibleLines(int width) const;
    bool isElided(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_maxLines;
};
