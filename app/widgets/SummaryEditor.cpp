#include "app/widgets/SummaryEditor.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/widgets/SummaryColours.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <algorithm>

SummaryEditor::SummaryEditor(QWidget* parent)
    : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("summary-editor"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setStyleSheet(QStringLiteral("#summary-editor { border: 1px solid %1; border-radius: 8px; "
                                 "padding: 8px; background: white; } "
                                 "#summary-editor:focus { border-color: %2; }")
                      .arg(SummaryColours::border().name(), SummaryColours::accent().name()));
    // Colours through the palette, not the style sheet: a style sheet's text colour would
    // also set the hint's colour. The box is white in both themes, so its text is dark.
    QPalette colours = palette();
    colours.setColor(QPalette::Text, OrvantaTokens::light().textPrimary);
    colours.setColor(QPalette::PlaceholderText, QColor(0xCC, 0xCC, 0xCC));
    setPalette(colours);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

int SummaryEditor::heightForText() const {
    const int lines = std::max(3, int(document()->size().height()));
    return lines * fontMetrics().lineSpacing() + 2 * int(document()->documentMargin()) + 24;
}

QSize SummaryEditor::sizeHint() const {
    return {QPlainTextEdit::sizeHint().width(), heightForText()};
}

QSize SummaryEditor::minimumSizeHint() const {
    return sizeHint();
}
