/*
 * Shows one row of small labels under the captions and redraws it whole from the values handed to
 * present(). The constructor fixes the layout once, and after that present() only changes
 * visibility, text, icons and colours. Wording comes from LiveReaderTexts, so nothing about the
 * session is stored here except what the labels display. Elapsed time is left out while the
 * session is live, when the header's status can carry it.
 */
#include "app/screens/home/live/LiveReaderFooter.h"

#include "app/design_system/GlyphLabel.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/WorkspaceIcons.h"
#include "app/screens/home/live/LiveReaderTexts.h"
#include "app/screens/home/live/LiveSessionState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

// Plain text format keeps a label from reading its text as markup.
QLabel* footerLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    return label;
}

// Changes a copy of the label's own palette, so its other colour roles stay as they were. QLabel
// draws its text with WindowText.
void colour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

LiveReaderFooter::LiveReaderFooter(QWidget* parent)
    : QWidget(parent)
    , m_clock(footerLabel("footer-clock", this))
    , m_elapsed(footerLabel("footer-elapsed", this))
    , m_separator(footerLabel("footer-separator", this))
    , m_count(footerLabel("footer-count", this))
    , m_saveIcon(footerLabel("footer-save-icon", this))
    , m_saveText(footerLabel("footer-save-state", this)) {
    setObjectName(QStringLiteral("live-reader-footer"));
    m_separator->setText(QStringLiteral("·"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 9, 20, 9);
    row->setSpacing(6);
    for (QLabel* label : {m_clock, m_elapsed, m_separator, m_count}) {
        row->addWidget(label);
    }
    // The stretch takes the spare width, which keeps the save state at the right edge even when
    // labels on the left are hidden.
    row->addStretch(1);
    row->addWidget(m_saveIcon);
    row->addWidget(m_saveText);
}

void LiveReaderFooter::present(const LiveSessionState& state, std::size_t shown, std::size_t total,
                               bool chinese, bool largeText) {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    const bool live = state.live();
    m_clock->setVisible(!live);
    m_elapsed->setVisible(!live);
    if (!live) {
        GlyphLabel::show(m_clock, WorkspaceIcons::clock, 12, tokens.textTertiary);
        m_elapsed->setText(LiveReaderTexts::formatDuration(state.elapsedSeconds));
    }
    // Large text drops the count once the session is over, because the clock and elapsed time then
    // need the room; during a live session the count stays.
    const bool countShown = !(largeText && !live);
    m_count->setVisible(countShown);
    // The separator stands between elapsed time and count, so it shows only when both do.
    m_separator->setVisible(countShown && !live);
    m_count->setText(LiveReaderTexts::rowCount(shown, total, chinese));
    // Set only when it changes: each set tells the widget and its tool tip anew.
    const QString countTip = LiveReaderTexts::rowCountTooltip(shown, total, chinese);
    if (m_count->toolTip() != countTip) {
        m_count->setToolTip(countTip);
    }
    for (QLabel* label : {m_elapsed, m_separator, m_count}) {
        colour(label, tokens.textSecondary);
    }

    const LiveReaderTexts::SaveState save = LiveReaderTexts::saveState(state, chinese);
    // These defaults are the check case, which is why that branch below changes nothing.
    IconGlyph glyph = WorkspaceIcons::checkCircle;
    QColor iconColour = tokens.textSecondary;
    switch (save.icon) {
    case LiveReaderTexts::SaveState::Icon::error:
        glyph = WorkspaceIcons::error;
        iconColour = tokens.danger;
        break;
    case LiveReaderTexts::SaveState::Icon::sync:
        glyph = WorkspaceIcons::sync;
        break;
    case LiveReaderTexts::SaveState::Icon::check:
        break;
    }
    GlyphLabel::show(m_saveIcon, glyph, 12, iconColour);
    m_saveText->setText(save.text);
    colour(m_saveText, save.failed ? tokens.danger : tokens.textSecondary);
}

void LiveReaderFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A one-pixel divider along the top edge.
    painter.fillRect(QRect(0, 0, width(), 1), OrvantaTokens::of(this).divider);
}
