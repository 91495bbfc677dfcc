#include "app/widgets/captions/CaptionText.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>

CaptionText::CaptionText(QWidget* parent)
    : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setCursorWidth(2);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(this, &QTextEdit::selectionChanged, this, [this] {
        if (textCursor().hasSelection()) {
            Q_EMIT selectionStarted();
        }
    });
}

void CaptionText::setStyle(const CaptionTextStyle& style, double textScale) {
    if (style == m_style && textScale == m_scale) {
        return;
    }
    m_style = style;
    m_scale = textScale;
    setFont(style.font(textScale));
    document()->setDefaultFont(style.font(textScale));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, style.colour);
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    applyLineHeight();
}

void CaptionText::setCaption(const QString& text) {
    if (text == m_text) {
        return;
    }
    const bool extends = !m_text.isEmpty() && text.startsWith(m_text);
    if (extends) {
        // Appending leaves the cursor and its selection alone.
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(text.mid(m_text.size()));
    } else {
        const QTextCursor old = textCursor();
        const int anchor = std::min(old.anchor(), static_cast<int>(text.size()));
        const int position = std::min(old.position(), static_cast<int>(text.size()));
        // One edit: the document is laid out once, with the line height already in place.
        QTextCursor all(document());
        all.beginEditBlock();
        all.select(QTextCursor::Document);
        all.insertText(text);
        applyLineHeight();
        all.endEditBlock();
        QTextCursor restored(document());
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restored);
    }
    // Appended text takes the format of the block it continues.
    m_text = text;
}

void CaptionText::applyLineHeight() {
    QTextBlockFormat format;
    format.setLineHeight(lineHeight(), QTextBlockFormat::FixedHeight);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(format);
}

void CaptionText::setWrapWidth(int width) {
    // Setting a width lays the whole text out again, even when the width stays the same.
    if (lineWrapMode() != QTextEdit::FixedPixelWidth) {
        setLineWrapMode(QTextEdit::FixedPixelWidth);
    }
    if (lineWrapColumnOrWidth() != width) {
        setLineWrapColumnOrWidth(width);
    }
}

int CaptionText::wrapWidth() const {
    return lineWrapMode() == QTextEdit::FixedPixelWidth ? lineWrapColumnOrWidth() : -1;
}

double CaptionText::layoutHeight(double width) {
    const double textWidth = std::max(1.0, width);
    if (document()->textWidth() != textWidth) {
        document()->setTextWidth(textWidth);
    }
    // Lays out what is not laid out yet.
    document()->documentLayout()->documentSize();
    // Counted in lines, as a text is measured before it is shown: the document's own height
    // sums line heights rounded to its fixed point and drifts from that by a fraction.
    return static_cast<double>(lineTops().size()) * lineHeight();
}

std::vector<double> CaptionText::lineTops() const {
    std::vector<double> tops;
    // Every line box is exactly one line height, and the document has no margins.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const int lines = layout ? std::max(layout->lineCount(), 1) : 1;
        for (int i = 0; i < lines; ++i) {
            tops.push_back(static_cast<double>(tops.size()) * lineHeight());
        }
    }
    return tops;
}

void CaptionText::wheelEvent(QWheelEvent* event) {
    if (!m_consumesWheel) {
        event->ignore();
        return;
    }
    QTextEdit::wheelEvent(event);
    event->accept();
}
