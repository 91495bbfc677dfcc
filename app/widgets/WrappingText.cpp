/*
 * A read-only text view that behaves like a wrapping label whose text can be selected. It measures
 * its text in a separate document to tell layouts what height a width needs, and asks for a new
 * layout whenever text, font or width changes that answer. Scroll bars are off, so correct height
 * reporting is what keeps all the text visible.
 */
#include "app/widgets/WrappingText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

WrappingText::WrappingText(QWidget* parent)
    : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Whatever lies below shows through, as under a label.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingText::setText(const QString& text) {
    // Setting the text again would reset the cursor and lose the user's selection, so an unchanged
    // text is left alone.
    if (text == m_text) {
        return;
    }
    m_text = text;
    setPlainText(text);
    updateGeometry();
}

void WrappingText::setTextColour(const QColor& colour) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
}

int WrappingText::heightForWidth(int width) const {
    // A scratch document is measured so that asking about some other width does not re-wrap the
    // one on screen.
    QTextDocument measure;
    measure.setDefaultFont(font());
    measure.setDocumentMargin(0);
    // Carries over the wrap mode; with another one the line count could differ from what is shown.
    measure.setDefaultTextOption(document()->defaultTextOption());
    measure.setPlainText(m_text);
    const int frame = 2 * frameWidth();
    // Kept at 1 or more because a negative text width means no wrapping at all.
    measure.setTextWidth(std::max(1, width - frame));
    // Rounded up, so a text 33.2 pixels high gets 34 and its last line is not cut.
    return static_cast<int>(std::ceil(measure.size().height())) + frame;
}

QSize WrappingText::sizeHint() const {
    // As wide as its longest line would like, as high as the width it has needs.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : m_text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const int width = this->width() > 0 ? this->width() : widest + 2 * frameWidth();
    return {widest + 2 * frameWidth(), heightForWidth(width)};
}

QSize WrappingText::minimumSizeHint() const {
    // Room for about four characters: at an average of 7 pixels and no frame, 28 pixels.
    const int narrow = 4 * QFontMetrics(font()).averageCharWidth() + 2 * frameWidth();
    return {narrow, heightForWidth(std::max(narrow, width()))};
}

void WrappingText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
}

void WrappingText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // The content area follows the width; the layout asks for the height that width needs.
    if (height() != heightForWidth(width())) {
        updateGeometry();
    }
}

void WrappingText::wheelEvent(QWheelEvent* event) {
    // An ignored wheel event travels on to the parent widget.
    event->ignore();
}
