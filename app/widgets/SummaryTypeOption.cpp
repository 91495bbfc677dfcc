/*
 * Draws one selectable row for a kind of summary and emits chosen() when the row is clicked or
 * activated by key. setStatus() stores three flags, and restyle() derives the fill, border, icon,
 * cursor and end mark from them, so a change in look belongs there. The row keeps no selection of
 * its own; what follows a choice is up to whoever receives the signal.
 */
#include "app/widgets/SummaryTypeOption.h"

#include "app/design_system/AppColors.h"
#include "app/design_system/HistoryIcons.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/widgets/ProgressSpinner.h"
#include "app/widgets/SummaryColours.h"
#include "app/widgets/SummaryTypeText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

SummaryTypeOption::SummaryTypeOption(SummaryType type, QWidget* parent)
    : RoundedBox(Brightness::light, parent)
    , m_type(type)
    , m_icon(new QLabel(this))
    , m_name(new QLabel(this))
    , m_description(new QLabel(this))
    , m_ring(new ProgressSpinner(true, this))
    , m_mark(new QLabel(this)) {
    // Reached by the keyboard too: Space or Enter chooses it.
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("summary-option-") + summaryTypeWireName(type));
    m_icon->setFixedSize(36, 36);
    m_icon->setAlignment(Qt::AlignCenter);
    m_name->setObjectName(QStringLiteral("summary-option-name"));
    m_mark->setObjectName(QStringLiteral("summary-option-mark"));
    m_ring->setObjectName(QStringLiteral("summary-option-ring"));
    m_ring->setFixedSize(20, 20);
    for (QLabel* label : {m_name, m_description}) {
        label->setTextFormat(Qt::PlainText);
    }
    m_description->setWordWrap(true);
    // Room for two lines and 2 spare pixels: a line spacing of 16 gives 34. Longer descriptions
    // are cut off there.
    m_description->setMaximumHeight(m_description->fontMetrics().lineSpacing() * 2 + 2);
    QFont name = m_name->font();
    name.setWeight(QFont::DemiBold);
    m_name->setFont(name);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_name);
    texts->addWidget(m_description);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(m_icon);
    row->addLayout(texts, 1);
    row->addWidget(m_ring);
    row->addWidget(m_mark);
    retranslate();
    // Needed here because setStatus() returns early when the flags it gets equal the initial ones,
    // and the row would then stay unstyled.
    restyle();
}

void SummaryTypeOption::setStatus(bool hasSummary, bool generating, bool possible) {
    // Unchanged flags skip the restyling, so repeated calls with the same status cost little.
    if (hasSummary == m_hasSummary && generating == m_generating && possible == m_possible) {
        return;
    }
    m_hasSummary = hasSummary;
    m_generating = generating;
    m_possible = possible;
    restyle();
}

void SummaryTypeOption::retranslate() {
    m_name->setText(SummaryTypeText::name(m_type, this));
    m_description->setText(SummaryTypeText::description(m_type, this));
}

void SummaryTypeOption::restyle() {
    const QColor accent = SummaryColours::accent();
    // Uses the same test as the mouse and key handlers, so the hand shows just when a click would
    // choose the row.
    setCursor(isTappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The subtle accent fill is laid over the white box.
    const QColor subtle = OrvantaTokens::lerpColor(SummaryColours::card(), accent,
                                                   AppColors::primarySubtle().alphaF());
    setBox(m_hasSummary ? subtle : SummaryColours::card(),
           m_hasSummary ? accent : SummaryColours::border(), m_hasSummary ? 1.5 : 1, 10);
    m_icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                              .arg(m_hasSummary ? accent.name() : SummaryColours::tile().name()));
    m_icon->setPixmap(
        IconFont::pixmap(SummaryTypeText::icon(m_type), 16,
                         m_hasSummary ? QColor(Qt::white) : SummaryColours::disabled()));
    // Starts from the label's own palette so that its other colour roles are kept.
    QPalette palette = m_name->palette();
    palette.setColor(QPalette::WindowText,
                     m_hasSummary ? accent : OrvantaTokens::light().textPrimary);
    m_name->setPalette(palette);
    m_ring->setVisible(m_generating);
    // Ring and mark never show together. While generating there is only the ring; otherwise a mark
    // appears if a summary exists or is possible, and with neither the end of the row stays empty.
    m_mark->setVisible(!m_generating && (m_hasSummary || m_possible));
    // An existing summary takes precedence: with both flags set, the row gets the check mark, not
    // the chevron.
    if (m_hasSummary) {
        m_mark->setPixmap(IconFont::pixmap(HistoryIcons::check, 16, SummaryColours::success()));
    } else if (m_possible) {
        m_mark->setPixmap(IconFont::pixmap(HistoryIcons::chevron, 14, SummaryColours::disabled()));
    }
}

void SummaryTypeOption::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // A widget that took the press also gets the release when the pointer has left it, so the
    // position is checked: dragging off the row before letting go cancels the choice.
    if (event->button() == Qt::LeftButton && isTappable() &&
        rect().contains(event->position().toPoint())) {
        Q_EMIT chosen(m_type);
    }
}

void SummaryTypeOption::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Key_Return is the main key and Key_Enter the one on the keypad. If the row can't be tapped,
    // the key goes on to the base class like any other.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && isTappable()) {
        Q_EMIT chosen(m_type);
        return;
    }
    QFrame::keyPressEvent(event);
}
