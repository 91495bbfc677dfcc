#pragma once

#include <QWidget>

// One line of label text at a fixed line height, elided at the right when it is wider than
// the widget (the whole text is its tool tip). Its size hint is that line height, whatever
// the fonts that draw the text, and every glyph is painted whole inside it: a fallback font
// with a taller line spacing (Chinese at 12 px) does not make the line claim more.
class CaptionLabelLine : public QWidget {
    Q_OBJECT

public:
    explicit CaptionLabelLine(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // The line height in logical pixels, rounded up to whole pixels.
    void setLineHeight(double height);
    int lineHeight() const { return m_lineHeight; }
    // The text as the current width shows it.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double baseline(const QString& shown) const;

    QString m_text;
    int m_lineHeight = 1;
};
