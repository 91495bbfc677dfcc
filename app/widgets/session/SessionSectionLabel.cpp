/*
 * Shows a small wrapping heading in a row whose spare width goes to the text, so a button added
 * later lands at the right end.
 */
#include "app/widgets/session/SessionSectionLabel.h"

#include "app/design_system/OrvantaTokens.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>

SessionSectionLabel::SessionSectionLabel(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this)) {
    setMinimumHeight(28);
    // Markup characters in a label appear as typed.
    m_label->setTextFormat(Qt::PlainText);
    // Wraps rather than widening the panel.
    m_label->setWordWrap(true);
    // Lets the row shrink below the width of the text's longest word.
    m_label->setMinimumWidth(1);
    QFont font = m_label->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    m_label->setFont(font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, OrvantaTokens::of(parent).textSecondary);
    m_label->setPalette(palette);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_label, 1);
}

void SessionSectionLabel::setLabel(const QString& label) {
    m_label->setText(label);
}

QString SessionSectionLabel::label() const {
    return m_label->text();
}

void SessionSectionLabel::setTrailing(QAbstractButton* button) {
    button->setParent(this);
    // Added without stretch, so the label takes the spare width; a second call appends another
    // button.
    layout()->addWidget(button);
}
