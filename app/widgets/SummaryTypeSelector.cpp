/*
 * Builds a titled column with a close button and one tappable row per summary kind, and passes the
 * rows' choices on as its own signal. Rows are made once, in the constructor, and kept in a list
 * that status updates, lookups and language changes all walk. Nothing here starts a summary or
 * keeps its state: the owner listens to the signals and pushes fresh state in through setStatus.
 */
#include "app/widgets/SummaryTypeSelector.h"

#include "app/design_system/HistoryIcons.h"
#include "app/gen_l10n/L10n.h"
#include "app/widgets/SlideInWidget.h"
#include "app/widgets/SummaryColours.h"
#include "app/widgets/SummaryTypeOption.h"
#include "app/widgets/SummaryTypeText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

SummaryTypeSelector::SummaryTypeSelector(QWidget* parent)
    : RoundedBox(Brightness::light, parent)
    , m_title(new QLabel(this))
    , m_close(new QToolButton(this)) {
    setObjectName(QStringLiteral("summary-selector"));
    setBox(SummaryColours::card(), SummaryColours::accentBorder(), 1, 12);
    QFont title = m_title->font();
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    m_close->setObjectName(QStringLiteral("summary-selector-close"));
    m_close->setAutoRaise(true);
    m_close->setIcon(IconFont::icon(HistoryIcons::clear, 14, SummaryColours::disabled()));
    connect(m_close, &QToolButton::clicked, this, &SummaryTypeSelector::closeRequested);
    auto* header = new QHBoxLayout;
    header->addWidget(m_title, 1);
    header->addWidget(m_close);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addLayout(header);
    column->addSpacing(4);
    int position = 1;
    for (SummaryType type : SummaryTypeText::kAll) {
        auto* option = new SummaryTypeOption(type);
        connect(option, &SummaryTypeOption::chosen, this, &SummaryTypeSelector::chosen);
        m_options.push_back(option);
        // The delay grows by 100 ms per row: position runs 1, 2, 3, so the rows start at 100, 200
        // and 300 ms.
        column->addWidget(new SlideInWidget(option, SlideDirection::left, 400ms, position++ * 100ms,
                                            QEasingCurve::OutCubic, 50, this));
    }
    // Has to follow the loop, because it also sets the texts of the rows collected there.
    retranslate();
}

// The `possible` flag is the same for every row; the other two are looked up per kind.
void SummaryTypeSelector::setStatus(const AISummaryState& state, qint64 historyId, bool possible) {
    for (SummaryTypeOption* option : m_options) {
        option->setStatus(state.hasSummary(historyId, option->type()),
                          state.isGenerating(historyId, option->type()), possible);
    }
}

SummaryTypeOption* SummaryTypeSelector::option(SummaryType type) const {
    for (SummaryTypeOption* option : m_options) {
        if (option->type() == type) {
            return option;
        }
    }
    // Callers must be ready for null, which means no row was built for that kind.
    return nullptr;
}

void SummaryTypeSelector::retranslate() {
    m_title->setText(
        L10n::pickFor(this, QStringLiteral("Select Summary Type"), QStringLiteral("选择总结类型")));
    for (SummaryTypeOption* option : m_options) {
        option->retranslate();
    }
}
