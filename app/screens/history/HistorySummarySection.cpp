/*
 * Builds the AI summary part of a history entry and wires its button and result cards to the same
 * entry. The button gets the text to summarise and the cards get only the entry id and a kind, so
 * the two meet through the shared container rather than through this widget. Only the title is
 * translated here, again on each show and language change.
 */
#include "app/screens/history/HistorySummarySection.h"

#include "app/screens/history/HistoryFormat.h"
#include "app/widgets/SummaryButtonWidget.h"
#include "app/widgets/SummaryResultWidget.h"
#include "app/widgets/SummaryTypeText.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

// The text to summarise is joined once, original first: "Hello" and "你好" become "Hello", a blank
// line, then "你好".
HistorySummarySection::HistorySummarySection(toolkit::state::ProviderContainer& container,
                                             const HistoryEntry& entry, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_button(new SummaryButtonWidget(
          container, entry.id, entry.originalText + QStringLiteral("\n\n") + entry.translatedText,
          entry.targetLanguage, this)) {
    setObjectName(QStringLiteral("history-summary-section"));
    QFont title = m_title->font();
    title.setPixelSize(18);
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addSpacing(16);
    layout->addWidget(m_button);
    layout->addSpacing(16);
    // The cards stand in the order of kAll.
    for (SummaryType type : SummaryTypeText::kAll) {
        layout->addWidget(new SummaryResultWidget(container, entry.id, type, this));
    }
    retranslate();
}

void HistorySummarySection::retranslate() {
    m_title->setText(HistoryFormat::pick(this, "AI Summary", "AI智能总结"));
}

void HistorySummarySection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Made before it was placed under the window's text table.
    retranslate();
}

void HistorySummarySection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}
