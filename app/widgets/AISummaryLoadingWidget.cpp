/*
 * Wraps one LoadingStateWidget and keeps its message in step with the language: the text is built
 * at construction and rebuilt on a language change, a new parent and each show.
 */
#include "app/widgets/AISummaryLoadingWidget.h"

#include "app/design_system/AppColors.h"
#include "app/gen_l10n/AppLocalizations.h"
#include "app/widgets/LoadingStateWidget.h"

#include <QEvent>
#include <QVBoxLayout>

AISummaryLoadingWidget::AISummaryLoadingWidget(QString typeName, QWidget* parent)
    : QWidget(parent)
    , m_typeName(std::move(typeName)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_loading = new LoadingStateWidget(
        {messageText(), LoadingType::pulse, false, AppIcons::robot, AppColors::primary(), 3}, this);
    layout->addWidget(m_loading);
}

QString AISummaryLoadingWidget::messageText() const {
    return AppLocalizations::of(this)->aiSummaryGenerating.arg(m_typeName);
}

void AISummaryLoadingWidget::retranslate() {
    m_loading->setMessage(messageText());
}

void AISummaryLoadingWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new parent counts as well, because the text table is looked up from this widget and may
    // depend on where it sits in the widget tree.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) {
        retranslate();
    }
}

void AISummaryLoadingWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    retranslate();
}
