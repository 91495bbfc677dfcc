/*
 * Builds the row of buttons that choose which history records are listed, and turns presses into
 * signals. Nothing is filtered here: a press only emits a request, and the selected look comes
 * back through setActiveFilter, which stores the filter in m_active. The constructor fills m_chips
 * before it calls setActiveFilter and retranslate, since both walk that list. A language change
 * runs retranslate again, which picks the texts by the bar's place in the widget tree.
 */
#include "app/screens/history/HistoryFilterBar.h"

#include "app/design_system/HistoryIcons.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/screens/history/HistoryFormat.h"
#include "app/widgets/FlowLayout.h"

#include <QEvent>
#include <QPushButton>

namespace {

// The token colours are written into the style sheet once, when the chip is made. The :checked
// rule takes effect only on chips that the caller makes checkable, so the custom range chip never
// uses it.
QPushButton* historyChip(const QString& name, QWidget* parent) {
    auto* chip = new QPushButton(parent);
    chip->setObjectName(name);
    chip->setCursor(Qt::PointingHandCursor);
    const OrvantaTokens tokens = OrvantaTokens::of(parent);
    chip->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 5px 12px;"
                       " background: %2; color: %3; }"
                       " QPushButton:checked { background: %4; color: %5; border-color: %4; }")
            .arg(tokens.border.name(), tokens.surface.name(), tokens.textPrimary.name(),
                 tokens.accent.name(), tokens.onAccent.name()));
    return chip;
}

} // namespace

HistoryFilterBar::HistoryFilterBar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("history-filters"));
    auto* flow = new FlowLayout(4, 4, this);
    const struct {
        HistoryFilterType filter;
        const char* name;
        const char* english;
        const char* chinese;
    } filters[] = {
        {HistoryFilterType::all, "all", "All Records", "全部记录"},
        {HistoryFilterType::today, "today", "Today", "今天"},
        {HistoryFilterType::yesterday, "yesterday", "Yesterday", "昨天"},
        {HistoryFilterType::week, "week", "This Week", "本周"},
        {HistoryFilterType::month, "month", "This Month", "本月"},
        {HistoryFilterType::favorites, "favorites", "My Favorites", "我的收藏"},
    };
    for (const auto& filter : filters) {
        QPushButton* chip =
            historyChip(QStringLiteral("history-chip-") + QLatin1String(filter.name), this);
        chip->setCheckable(true);
        // A press always reloads, also on the selected chip; the look follows the state.
        connect(chip, &QPushButton::clicked, this, [this, chip, type = filter.filter] {
            // Qt has already flipped the button when clicked arrives, so this puts it back to
            // match m_active. Pressing "Today" while "All Records" is active leaves "Today"
            // unselected until setActiveFilter(today) is called.
            chip->setChecked(type == m_active);
            Q_EMIT filterChosen(type);
        });
        flow->addWidget(chip);
        // The chip keeps bare pointers to the texts. They are string literals, so they outlive
        // this local table.
        m_chips.push_back({filter.filter, filter.english, filter.chinese, chip});
    }
    m_custom = historyChip(QStringLiteral("history-chip-custom"), this);
    m_custom->setIcon(IconFont::icon(HistoryIcons::dateRange, 16, OrvantaTokens::of(parent).link));
    connect(m_custom, &QPushButton::clicked, this, &HistoryFilterBar::customRangeRequested);
    flow->addWidget(m_custom);
    m_previews = historyChip(QStringLiteral("history-chip-previews"), this);
    m_previews->setCheckable(true);
    connect(m_previews, &QPushButton::toggled, this, &HistoryFilterBar::previewsToggled);
    flow->addWidget(m_previews);
    setActiveFilter(HistoryFilterType::all);
    retranslate();
}

// The custom filter has no entry in m_chips, so passing it unchecks all six. setChecked does not
// emit clicked, so this cannot send filterChosen back to the listener.
void HistoryFilterBar::setActiveFilter(HistoryFilterType filter) {
    m_active = filter;
    for (const Chip& chip : m_chips) {
        chip.button->setChecked(chip.filter == filter);
    }
}

bool HistoryFilterBar::previewsShown() const {
    return m_previews->isChecked();
}

void HistoryFilterBar::retranslate() {
    for (const Chip& chip : m_chips) {
        chip.button->setText(HistoryFormat::pick(this, chip.english, chip.chinese));
    }
    m_custom->setText(HistoryFormat::pick(this, "Custom", "自定义"));
    m_previews->setText(HistoryFormat::pick(this, "Show text previews", "显示内容预览"));
}

void HistoryFilterBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}
