/*
 * Shows the two stored texts of one entry in a scrolling column, original first, then the
 * translation and the summary section. The constructor builds everything from the entry it is
 * given. Headings and the note start empty and get their words from retranslate, which runs at the
 * end of construction and again on a language change, while the stored texts are set once.
 */
#include "app/screens/history/HistoryLegacyView.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/screens/history/HistoryFormat.h"
#include "app/screens/history/HistorySummarySection.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Plain text format shows stored text as it is: without it, a transcript that contains tags could
// be drawn as rich text.
QLabel* legacyLabel(const QString& name, const QString& text, int pixelSize, int weight,
                    const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

HistoryLegacyView::HistoryLegacyView(toolkit::state::ProviderContainer& container,
                                     const HistoryEntry& entry, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("history-legacy"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    const OrvantaTokens tokens = OrvantaTokens::of(parent);
    auto* page = new QWidget;
    // Placed first, so that what is made below reads the window's text table.
    setWidget(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    m_note = legacyLabel(QStringLiteral("history-legacy-note"), QString(), 13, QFont::Normal,
                         tokens.textSecondary, page);
    layout->addWidget(m_note);
    layout->addSpacing(24);
    // Each row holds the address of a heading member, so the loop can store the new label there,
    // and a reference to the entry's string, which is read only during construction.
    const struct {
        const char* name;
        QLabel** heading;
        const QString& text;
        int size;
        QColor colour;
    } parts[] = {
        {"history-legacy-original", &m_originalHeading, entry.originalText, 15,
         tokens.textSecondary},
        {"history-legacy-translation", &m_translationHeading, entry.translatedText, 18,
         tokens.textPrimary},
    };
    for (const auto& part : parts) {
        *part.heading =
            legacyLabel(QString(), QString(), 16, QFont::DemiBold, tokens.textPrimary, page);
        layout->addWidget(*part.heading);
        layout->addSpacing(12);
        QLabel* text = legacyLabel(QString::fromLatin1(part.name), part.text, part.size,
                                   QFont::Normal, part.colour, page);
        // Lets the user select and copy the stored text; the headings and the note keep the
        // label's default.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
        layout->addSpacing(24);
    }
    layout->addWidget(new HistorySummarySection(container, entry, page));
    layout->addStretch();
    // Has to follow the loop: retranslate writes through both heading pointers, which are null
    // until the loop sets them.
    retranslate();
}

void HistoryLegacyView::retranslate() {
    m_note->setText(HistoryFormat::pick(
        this, "Legacy full text · Speaker and segment associations were not recorded",
        "旧版全文 · 未记录说话人或段落对应"));
    m_originalHeading->setText(HistoryFormat::pick(this, "Original", "原文"));
    m_translationHeading->setText(HistoryFormat::pick(this, "Translation", "译文"));
}

void HistoryLegacyView::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}
