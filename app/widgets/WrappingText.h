#pragma once

#include <QTextEdit>

// Selectable plain text that wraps inside whatever width it gets: at word boundaries, and
// inside a word (a code, a time stamp) wider than the line. It takes the height its width
// needs and never asks for more width than one short word, so it cannot widen the scroll area
// it is shown in.
class WrappingText : public QTextEdit {
    Q_OBJECT

public:
    explicit WrappingText(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setTextColour(const QColor& colour);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Everything fits: the wheel scrolls whatever holds the text.
    void wheelEvent(QWheelEvent* event) override;

private:
    QString m_text;
};
