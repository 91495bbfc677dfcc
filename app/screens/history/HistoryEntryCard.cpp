/*
 * Draws one history entry as a clickable card with title, details, an optional preview and a star.
 * The constructor builds the widgets once; refresh() derives every text and icon from the stored
 * entry and the preview switch, and the setters call it only on a real change. The card changes
 * nothing itself: it reports a click with the whole entry and a star click with the id, and a new
 * favourite state shows once setEntry() brings it.
 */
#include "app/screens/history/HistoryEntryCard.h"

#include "app/design_system/ClampedLabel.h"
#include "app/design_system/HistoryIcons.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/screens/history/HistoryFormat.h"
#include "app/widgets/FlowLayout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* historyCardLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Texts of saved sessions are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Labels draw their text in the palette's WindowText colour, so changing that role is enough and
// needs no style sheet.
void historyCardColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

HistoryEntryCard::HistoryEntryCard(const HistoryEntry& entry, bool previewsShown, QWidget* parent)
    : QFrame(parent)
    , m_entry(entry)
    , m_previewsShown(previewsShown)
    , m_title(historyCardLabel(QStringLiteral("history-card-title"), this))
    , m_languages(historyCardLabel(QStringLiteral("history-card-languages"), this))
    , m_duration(historyCardLabel(QStringLiteral("history-card-duration"), this))
    , m_origin(historyCardLabel(QStringLiteral("history-card-origin"), this))
    , m_preview(new ClampedLabel(2, this))
    , m_star(new QToolButton(this)) {
    setObjectName(QStringLiteral("history-card"));
    setCursor(Qt::PointingHandCursor);
    const OrvantaTokens tokens = OrvantaTokens::of(parent);
    auto* icon = new QLabel(this);
    icon->setPixmap(IconFont::pixmap(HistoryIcons::document, 22, tokens.link));
    QFont title = m_title->font();
    title.setPixelSize(16);
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    historyCardColour(m_title, tokens.textPrimary);
    for (QLabel* line : {m_languages, m_duration, m_origin, m_preview}) {
        historyCardColour(line, tokens.textSecondary);
    }
    m_preview->setObjectName(QStringLiteral("history-card-preview"));
    // The gap above the preview goes with it when previews are off.
    m_preview->setContentsMargins(0, 12, 0, 0);
    m_star->setObjectName(QStringLiteral("history-card-star"));
    m_star->setAutoRaise(true);
    // Without its own cursor the star would inherit the card's pointing hand.
    m_star->setCursor(Qt::ArrowCursor);
    // The id is read at the time of the click, so it follows a later setEntry(). The button keeps
    // the mouse event to itself, so starring does not also open the entry.
    connect(m_star, &QToolButton::clicked, this, [this] { Q_EMIT favoriteToggled(m_entry.id); });

    auto* meta = new QWidget(this);
    auto* metaLine = new FlowLayout(16, 2, meta);
    metaLine->addWidget(m_languages);
    metaLine->addWidget(m_duration);
    metaLine->addWidget(m_origin);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(m_title);
    column->addSpacing(8);
    column->addWidget(meta);
    column->addWidget(m_preview);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    row->addWidget(icon, 0, Qt::AlignTop);
    // The text column takes the spare width, which keeps the star at the right edge.
    row->addLayout(column, 1);
    row->addWidget(m_star, 0, Qt::AlignTop);
    refresh();
}

// Prefers the translation and falls back to the original, which may be missing too. Presence
// decides, not content: a translation that is present but empty is still the one returned.
std::optional<QString> HistoryEntryCard::previewText(const HistoryEntry& entry) {
    if (entry.previewTranslated) {
        return entry.previewTranslated;
    }
    return entry.previewOriginal;
}

void HistoryEntryCard::setEntry(const HistoryEntry& entry) {
    if (entry != m_entry) {
        m_entry = entry;
        refresh();
    }
}

void HistoryEntryCard::setPreviewsShown(bool shown) {
    if (shown != m_previewsShown) {
        m_previewsShown = shown;
        refresh();
    }
}

// Safe to call at any time after construction, since it only sets properties of existing widgets
// and reads everything else afresh.
void HistoryEntryCard::refresh() {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    m_title->setText(HistoryFormat::pick(this, "Meeting", "会议") + QStringLiteral(" · ") +
                     HistoryFormat::startTime(m_entry.startTime));
    m_languages->setText(
        HistoryFormat::languagePair(m_entry.sourceLanguage, m_entry.targetLanguage));
    // An entry without a computable duration gets a sentence instead of an empty gap.
    m_duration->setText(
        HistoryFormat::duration(m_entry.startTime, m_entry.endTime)
            .value_or(HistoryFormat::pick(this, "End time unknown", "结束时间未知")));
    m_origin->setText(HistoryFormat::pick(this, "Local history", "本机历史"));
    const std::optional<QString> preview = previewText(m_entry);
    // Two lines at most, the second ending in an ellipsis when the text goes on.
    const QString shown = m_previewsShown ? preview.value_or(QString()) : QString();
    m_preview->setText(shown);
    // An empty label would still take up its top margin of 12 pixels, so it is hidden instead.
    m_preview->setVisible(m_previewsShown && !shown.isEmpty());
    m_star->setIcon(m_entry.isFavorite
                        ? IconFont::icon(HistoryIcons::starFilled, 18, tokens.warning)
                        : IconFont::icon(HistoryIcons::starOutlined, 18, tokens.textSecondary));
    m_star->setToolTip(HistoryFormat::pick(this, "Favorite", "收藏"));
}

void HistoryEntryCard::paintEvent(QPaintEvent*) {
    // Painted rather than styled: a style sheet per card costs more than the card itself.
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(tokens.divider, 1));
    painter.setBrush(tokens.surface);
    // The pen is one pixel wide and centred on the path, so the path is moved in by half a pixel.
    // On a card 200 pixels wide it runs from 0.5 to 199.5, and the line fills exactly the first
    // and the last pixel column.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void HistoryEntryCard::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // Releasing outside the card cancels the click, as with a button. The signal comes last, so no
    // member is used after its receivers have run.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT opened(m_entry);
    }
}

void HistoryEntryCard::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // The card holds no translated text of its own; refresh() picks each one again in the new
    // language.
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
}
