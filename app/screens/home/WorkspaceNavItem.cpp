/*
 * Shows one section as a checkable button made of an icon label and a text label, over a
 * background it paints itself. The check state is the selection: a click leaves it alone because
 * nextCheckState() is empty, and setSelected() changes it. Selection, compact mode and language
 * changes all end in refresh(), which derives the whole look from the current state.
 */
#include "app/screens/home/WorkspaceNavItem.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/L10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
constexpr int kNavIconSize = 18;
} // namespace

WorkspaceNavItem::WorkspaceNavItem(const WorkspaceSection& section, QWidget* parent)
    : QAbstractButton(parent)
    , m_section(section)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this)) {
    setObjectName(QStringLiteral("workspace-nav-") + section.id);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(kMinimumHeight);
    m_label->setObjectName(QStringLiteral("workspace-nav-label-") + section.id);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    // The box is 22 px for an 18 px icon, which leaves 2 px on each side.
    m_icon->setFixedSize(kNavIconSize + 4, kNavIconSize + 4);
    m_icon->setAlignment(Qt::AlignCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);
    layout->addWidget(m_icon);
    layout->addWidget(m_label, 1);
    refresh();
}

void WorkspaceNavItem::setSelected(bool selected) {
    if (selected != isChecked()) {
        // Must come before refresh(), which reads isChecked() to pick the icon, colours and
        // weight.
        setChecked(selected);
        refresh();
    }
}

void WorkspaceNavItem::setCompact(bool compact) {
    if (compact != m_compact) {
        m_compact = compact;
        refresh();
    }
}

void WorkspaceNavItem::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
}

void WorkspaceNavItem::refresh() {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    const bool selected = isChecked();
    const QString label = L10n::pickForLocaleOf(this, m_section.labelEn, m_section.labelZh);
    const QColor foreground = selected ? tokens.textPrimary : tokens.textSecondary;
    // Rendered at the screen's pixel ratio, so the icon stays sharp on scaled displays.
    m_icon->setPixmap(IconFont::pixmap(selected ? m_section.selectedIcon : m_section.icon,
                                       kNavIconSize, selected ? tokens.link : tokens.textSecondary,
                                       devicePixelRatioF()));
    m_label->setText(label);
    QFont font = m_label->font();
    font.setPixelSize(13);
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    m_label->setFont(font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, foreground);
    m_label->setPalette(palette);
    m_label->setVisible(!m_compact);
    if (auto* row = qobject_cast<QHBoxLayout*>(layout())) {
        // Compact drops the side margins, so the lone icon can sit in the middle of the row.
        row->setContentsMargins(m_compact ? 0 : 10, 8, m_compact ? 0 : 10, 8);
        row->setAlignment(m_icon, m_compact ? Qt::AlignCenter : Qt::Alignment());
    }
    // paintEvent() does not draw the button's own text. The tooltip and accessible name still tell
    // what the item is when compact mode hides the label.
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    update();
}

void WorkspaceNavItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tokens.selection);
        // A 200 by 36 item gets a 188 by 34 fill, which leaves a gap between neighbours.
        painter.drawRoundedRect(rect().adjusted(6, 1, -6, -1), 8, 8);
    } else if (hasFocus()) {
        // The focus ring is drawn only on an unselected item; the selection fill takes its place
        // otherwise.
        painter.setPen(QPen(tokens.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(6.5, 1.5, -6.5, -1.5), 8, 8);
    }
}
