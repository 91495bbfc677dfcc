/*
 * Lets the user pick the interface language or follow the system's. Three pages share one stack,
 * and present() chooses between them from the state of the follow-system preference, then refills
 * the drop-down from the providers. It runs at construction, when either provider changes, on a
 * language change and after each choice. A choice goes the other way: choose() passes the entry's
 * value to the locale notifier and then presents the result, so the widget keeps no selection of
 * its own.
 */
#include "app/screens/settings/LanguageSelector.h"

#include "app/gen_l10n/L10n.h"
#include "app/providers/LocaleNotifier.h"
#include "app/widgets/ProgressSpinner.h"
#include "toolkit/state/ProviderContainer.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QStackedLayout>

namespace {

// Shared by the spinner row and the drop-down, so that the row does not jump in height when
// loading ends.
constexpr int kSelectorRowHeight = 40;

} // namespace

LanguageSelector::LanguageSelector(toolkit::state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_stack(new QStackedLayout(this))
    , m_loading(new QWidget)
    , m_empty(new QWidget)
    , m_combo(new QComboBox) {
    setObjectName(QStringLiteral("language-selector"));
    // One row: its stack would stretch the drop-down over any spare height of the page.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_combo->setObjectName(QStringLiteral("language-selector-combo"));
    m_combo->setMinimumHeight(kSelectorRowHeight);
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_loading->setObjectName(QStringLiteral("language-selector-loading"));
    m_loading->setFixedHeight(kSelectorRowHeight);
    auto* loadingRow = new QHBoxLayout(m_loading);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->addWidget(new ProgressSpinner(true), 0, Qt::AlignCenter);
    m_empty->setObjectName(QStringLiteral("language-selector-empty"));
    m_empty->setFixedHeight(0);
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_combo);

    // Qt emits activated only for a choice by the user, so refilling the list in present() cannot
    // lead back into choose().
    connect(m_combo, &QComboBox::activated, this,
            [this](int index) { choose(m_combo->itemData(index).toString()); });
    m_follow = m_container.listen(
        followSystemLocaleProvider, [this](const auto&) { present(); }, false);
    m_locale = m_container.listen(
        localeProvider, [this](const auto&) { present(); }, false);
    // Shows the state as it is now; the two subscriptions above call present() for later changes.
    present();
}

LanguageSelector::~LanguageSelector() = default;

// "zh_CN" is split into "zh" and "CN" and set as the locale. A value without an underscore sets
// none, but the preference is still read again and the list shown anew.
void LanguageSelector::choose(const QString& value) {
    if (value.isEmpty()) {
        return;
    }
    LocaleNotifier& notifier = m_container.notifier(localeProvider);
    if (value == kSystemValue) {
        notifier.followSystemLocale();
    } else {
        const QStringList parts = value.split(QLatin1Char('_'));
        if (parts.size() >= 2) {
            notifier.setLocale(AppLocale{parts[0], parts[1]});
        }
    }
    // Either kind of choice can change the follow-system preference, so the cached value is
    // dropped.
    m_container.invalidate(followSystemLocaleProvider);
    // Listening again makes the cell read the preference now.
    m_follow = m_container.listen(
        followSystemLocaleProvider, [this](const auto&) { present(); }, false);
    present();
}

void LanguageSelector::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        present();
    }
}

// Rebuilds the whole list each time, because the entry names depend on the current language. The
// order of checks matters: the value may be read only once loading and failure are ruled out.
void LanguageSelector::present() {
    const toolkit::state::AsyncValue<bool> follow = m_container.read(followSystemLocaleProvider);
    if (follow.isLoading()) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    if (follow.hasError()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    const AppLocale current = m_container.read(localeProvider);
    // Clearing and refilling would otherwise send index changes to listeners for selections nobody
    // made.
    const QSignalBlocker quiet(m_combo);
    m_combo->clear();
    m_combo->addItem(
        L10n::pickFor(this, QStringLiteral("Follow System"), QStringLiteral("跟随系统")),
        kSystemValue);
    for (const AppLocale& locale : m_container.read(supportedLocalesProvider)) {
        m_combo->addItem(LocaleService::getLocaleDisplayName(locale, current), locale.value());
    }
    // No entry is selected for a stored locale that is none of them ("en" without a country).
    m_combo->setCurrentIndex(
        m_combo->findData(*follow.valueOrNull() ? kSystemValue : current.value()));
    m_stack->setCurrentWidget(m_combo);
}
