#pragma once

#include "app/widgets/captions/CaptionTextStyle.h"

#include <QTextEdit>

#include <vector>

// Selectable, copyable caption text, always plain text, with every line exactly the style's
// line height. Setting a text that extends the one shown appends the new part, so a selection
// made in a growing caption stays where it is.
class CaptionText : public QTextEdit {
    Q_OBJECT

public:
    explicit CaptionText(QWidget* parent = nullptr);

    void setStyle(const CaptionTextStyle& style, double textScale);
    const CaptionTextStyle& captionStyle() const { return m_style; }
    double textScale() const { return m_scale; }
    double lineHeight() const { return m_style.lineHeight(m_scale); }
    void setCaption(const QString& text);
    QString caption() const { return m_text; }
    // Wraps at `width` pixels; the text is laid out again only when that changes.
    void setWrapWidth(int width);
    // The width given to `setWrapWidth`, or -1 before one was given.
    int wrapWidth() const;
    // Lays the text out at `width` (at least 1) and answers its height.
    double layoutHeight(double width);
    // The tops of the laid-out lines, in order.
    std::vector<double> lineTops() const;
    bool hasSelection() const { return textCursor().hasSelection(); }
    // A text that scrolls itself keeps every wheel event; one that does not passes them on to
    // the list around it.
    void setConsumesWheel(bool consumes) { m_consumesWheel = consumes; }

Q_SIGNALS:
    // A selection of at least one character was made.
    void selectionStarted();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void applyLineHeight();

    CaptionTextStyle m_style;
    double m_scale = 1.0;
    QString m_text;
    bool m_consumesWheel = false;
};
