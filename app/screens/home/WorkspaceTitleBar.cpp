/*
 * Paints a section's title row and lays it out: the title label sits in a horizontal layout that
 * takes later widgets after it, while the bar draws the background and divider behind them.
 */
#include "app/screens/home/WorkspaceTitleBar.h"

#include "app/design_system/OrvantaTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

WorkspaceTitleBar::WorkspaceTitleBar(QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_row(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("workspace-title-bar"));
    setMinimumHeight(kMinimumHeight);
    m_title->setObjectName(QStringLiteral("workspace-title"));
    m_title->setTextFormat(Qt::PlainText);
    QFont font = m_title->font();
    font.setPixelSize(20);
    font.setBold(true);
    m_title->setFont(font);
    // The bottom margin of 1 keeps the row's widgets off the one-pixel divider that paintEvent
    // draws there.
    m_row->setContentsMargins(24, 0, 16, 1);
    m_row->setSpacing(8);
    // Stretch 1 gives the title the spare width, which pushes widgets added later to the right
    // edge.
    m_row->addWidget(m_title, 1);
}

void WorkspaceTitleBar::setTitle(const QString& title) {
    m_title->setText(title);
    setAccessibleName(title);
}

QString WorkspaceTitleBar::title() const {
    return m_title->text();
}

void WorkspaceTitleBar::addAction(QWidget* action) {
    m_row->addWidget(action);
}

void WorkspaceTitleBar::paintEvent(QPaintEvent*) {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), tokens.background);
    painter.fillRect(QRect(0, height() - 1, width(), 1), tokens.divider);
}
