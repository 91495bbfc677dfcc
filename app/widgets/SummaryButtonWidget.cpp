/*
 * Offers AI summaries for one history entry: a button opens a type selector in its place, and a
 * chosen type leads through the consent question to the generation. Results do not return to the
 * caller; they arrive as a new state of aiSummaryProvider, which present() spreads over the
 * selector, the error box and the preview cards. The last state is kept, so a selector opened
 * later and a language change can be served from it. The button and the selector take turns:
 * showSelector hides the one, hideSelector brings it back.
 */
#include "app/widgets/SummaryButtonWidget.h"

#include "app/core/AppLogging.h"
#include "app/core/DetachedTask.h"
#include "app/design_system/ClampedLabel.h"
#include "app/design_system/IconFont.h"
#include "app/design_system/RoundedBox.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/AISummaryProviders.h"
#include "app/widgets/ErrorHandlerWidget.h"
#include "app/widgets/ProcessingConsentDialogPrompt.h"
#include "app/widgets/SlideInWidget.h"
#include "app/widgets/SummaryColours.h"
#include "app/widgets/SummaryTypeOption.h"
#include "app/widgets/SummaryTypeSelector.h"
#include "app/widgets/SummaryTypeText.h"
#include "toolkit/state/ProviderContainer.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// Returns a card without a parent; adding it to a layout gives it one. The type name is fixed when
// the card is built, so a language change needs new cards.
QFrame* summaryPreviewCard(SummaryType type, const QString& text, QWidget* context) {
    auto* card = new RoundedBox(Brightness::light);
    card->setObjectName(QStringLiteral("summary-preview-") + summaryTypeWireName(type));
    card->setBox(SummaryColours::card(), SummaryColours::cardBorder(), 1, 8);
    auto* icon = new QLabel(card);
    icon->setPixmap(IconFont::pixmap(SummaryTypeText::icon(type), 14, SummaryColours::accent()));
    auto* name = new QLabel(SummaryTypeText::name(type, context), card);
    name->setTextFormat(Qt::PlainText);
    QPalette accent = name->palette();
    accent.setColor(QPalette::WindowText, SummaryColours::accent());
    name->setPalette(accent);
    // Summaries come from the service: shown as plain text, at most three lines.
    auto* body = new ClampedLabel(3, card);
    body->setObjectName(QStringLiteral("summary-preview-text"));
    body->setText(text);
    auto* header = new QHBoxLayout;
    header->addWidget(icon);
    header->addWidget(name, 1);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addLayout(header);
    column->addWidget(body);
    return card;
}

} // namespace

// The container is kept by reference and must outlive the widget. m_valid is worked out from the
// member m_text, which therefore has to be initialised before it; spaces around the text do not
// count towards the minimum.
SummaryButtonWidget::SummaryButtonWidget(toolkit::state::ProviderContainer& container,
                                         qint64 historyId, QString text, QString language,
                                         QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_historyId(historyId)
    , m_text(std::move(text))
    , m_language(std::move(language))
    , m_valid(m_text.trimmed().size() >= kMinimumLength)
    , m_layout(new QVBoxLayout(this))
    , m_main(new QPushButton(this))
    , m_previews(new QWidget(this))
    , m_previewLayout(new QVBoxLayout(m_previews))
    , m_previewTitle(new QLabel(m_previews)) {
    setObjectName(QStringLiteral("summary-button-widget"));
    // Logs the length only, not the user's text.
    qCDebug(lcSummaryButtonWidget).noquote()
        << QStringLiteral("SummaryButtonWidget: text length=%1").arg(m_text.trimmed().size());
    m_main->setObjectName(QStringLiteral("summary-generate"));
    m_main->setFixedHeight(48);
    m_main->setEnabled(m_valid);
    // m_valid is settled at construction, so the look of the button is chosen once.
    if (m_valid) {
        const QColor accent = SummaryColours::accent();
        QColor faded = accent;
        faded.setAlphaF(0.8f);
        m_main->setIcon(IconFont::icon(AppIcons::robot, 18, Qt::white));
        // The faded colour needs the HexArgb form, as the plain name() leaves out the alpha and
        // both ends of the gradient would be the same.
        m_main->setStyleSheet(
            QStringLiteral("QPushButton { color: white; border: none; border-radius: 12px; "
                           "background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, "
                           "stop:1 %2); font-weight: 600; }")
                .arg(accent.name(), faded.name(QColor::HexArgb)));
        QColor shadowColour = accent;
        shadowColour.setAlphaF(0.3f);
        auto* shadow = new QGraphicsDropShadowEffect(m_main);
        shadow->setColor(shadowColour);
        shadow->setOffset(0, 4);
        shadow->setBlurRadius(8);
        m_main->setGraphicsEffect(shadow);
    } else {
        m_main->setIcon(
            IconFont::icon(AppIcons::triangleExclamation, 18, QColor(0x68, 0x73, 0x86)));
        m_main->setStyleSheet(QStringLiteral("QPushButton { color: #687386; border: none; "
                                             "border-radius: 12px; background: #D1D1D6; }"));
    }
    connect(m_main, &QPushButton::clicked, this, [this] {
        qCDebug(lcSummaryButtonWidget) << "SummaryButtonWidget: Button pressed!";
        showSelector();
    });

    m_previewTitle->setObjectName(QStringLiteral("summary-previews-title"));
    QFont title = m_previewTitle->font();
    title.setWeight(QFont::DemiBold);
    m_previewTitle->setFont(title);
    m_previewLayout->setContentsMargins(0, 8, 0, 0);
    m_previewLayout->setSpacing(8);
    m_previewLayout->addWidget(m_previewTitle);
    m_previews->hide();

    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_layout->addWidget(m_main);
    m_layout->addWidget(m_previews);
    retranslate();
    // Comes last, since present() uses the layouts and the preview area built above.
    m_subscription = container.listen(
        aiSummaryProvider, [this](const AISummaryState& state) { present(state); }, true);
}

SummaryButtonWidget::~SummaryButtonWidget() = default;

SummaryTypeSelector* SummaryButtonWidget::selector() const {
    return m_selector;
}

void SummaryButtonWidget::showSelector() {
    // The retry of the error box can come here while a selector is already open; that one is kept.
    if (m_selector) {
        return;
    }
    auto* selector = new SummaryTypeSelector;
    connect(selector, &SummaryTypeSelector::closeRequested, this,
            &SummaryButtonWidget::hideSelector);
    connect(selector, &SummaryTypeSelector::chosen, this, [this](SummaryType type) {
        runDetached(generateSummary(type), QStringLiteral("summary consent"));
    });
    // Set before focusChoice() runs, which reads the member without a check.
    m_selector = selector;
    m_selectorFrame = new SlideInWidget(selector, SlideDirection::bottom, 350ms, 0ms,
                                        QEasingCurve::OutCubic, 50, this);
    // Position 0 puts the selector above the button, so it stands in the button's place once that
    // is hidden.
    m_layout->insertWidget(0, m_selectorFrame);
    // Its texts follow the table above this widget, which it reaches only now.
    selector->retranslate();
    // States that arrived before this selector existed never reached it, so it is given the last
    // one now.
    selector->setStatus(m_state, m_historyId, m_valid);
    // The choice takes the focus before the button goes; else the focus would move on to the
    // next focusable widget, and the history detail would scroll back to its first caption.
    m_selectorFrame->show();
    QPointer<QWidget> focused = focusChoice();
    m_main->hide();
    // Once laid out, the focused choice is scrolled into view (the box grows down from where
    // the button was, so its top stays where the reader looked).
    QTimer::singleShot(0, m_selectorFrame, [focused] {
        // The frame as the timer's context drops the call if the selector is deleted first, and
        // the guarded pointer covers a choice deleted on its own. The walk goes up to the nearest
        // scroll area and does nothing if there is none.
        for (QWidget* at = focused ? focused->parentWidget() : nullptr; at;
             at = at->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(at)) {
                area->ensureWidgetVisible(focused, 0, 16);
                return;
            }
        }
    });
}

QWidget* SummaryButtonWidget::focusChoice() {
    // The close button is the fallback for when no type can be tapped. Otherwise the first
    // tappable one in the order of kAll takes the focus, and the result is null if neither is
    // found.
    QWidget* target = m_selector->findChild<QToolButton*>(QStringLiteral("summary-selector-close"));
    for (SummaryType type : SummaryTypeText::kAll) {
        SummaryTypeOption* option = m_selector->option(type);
        if (option && option->isTappable()) {
            target = option;
            break;
        }
    }
    if (target) {
        target->setFocus(Qt::OtherFocusReason);
    }
    return target;
}

void SummaryButtonWidget::hideSelector() {
    if (m_selectorFrame) {
        // Hidden now but deleted later, because this can run inside a signal of the selector
        // itself, which must survive until its handler returns.
        m_selectorFrame->hide();
        m_selectorFrame->deleteLater();
    }
    // Cleared at once, so that present() does not reach the closing selector and showSelector()
    // can build a new one.
    m_selectorFrame = nullptr;
    m_selector = nullptr;
    m_main->show();
}

QCoro::Task<void> SummaryButtonWidget::generateSummary(SummaryType type) {
    // The widget may be destroyed while the consent question is open. The guarded pointer is
    // tested after the wait, before a member is touched.
    QPointer<SummaryButtonWidget> self(this);
    toolkit::state::ProviderContainer& container = m_container;
    auto consent =
        requestProcessingConsent(QPointer<QWidget>(this), container, ProcessingPurpose::aiSummary);
    const bool granted = co_await std::move(consent);
    // A refusal leaves the selector open, so the user can choose again.
    if (!granted || !self) {
        co_return;
    }
    // Started on its own and not awaited: the selector closes right away, and progress, text or
    // error come back through present().
    runDetached(container.notifier(aiSummaryProvider)
                    .generateSummary(m_historyId, m_language, type, m_text),
                QStringLiteral("summary generation"));
    hideSelector();
}

void SummaryButtonWidget::present(const AISummaryState& state) {
    // Stored first, as showSelector() and changeEvent() read it again later.
    m_state = state;
    if (m_selector) {
        m_selector->setStatus(state, m_historyId, m_valid);
    }
    showError(state.error);
    showPreviews(state.getAllSummaries(m_historyId));
}

void SummaryButtonWidget::showError(const std::optional<QString>& error) {
    // Other parts of the state can change while the error stays; the same message keeps its box
    // instead of being built anew.
    if (m_errorBox && error && m_errorBox->error() == *error) {
        return;
    }
    if (m_errorBox) {
        m_errorBox->hide();
        // Deleted later, since dismissing clears the error in the provider and can lead back here
        // while the box is still running its handler.
        m_errorBox->deleteLater();
        m_errorBox = nullptr;
    }
    if (!error) {
        return;
    }
    ErrorHandlerWidget::Handlers handlers;
    // Without a valid text there is nothing to try again, so the box gets no retry handler.
    if (m_valid) {
        handlers.onRetry = [this] { showSelector(); };
    }
    // Clears the shared error and not the box; the box goes when the new state reaches
    // showError().
    handlers.onDismiss = [this] { m_container.notifier(aiSummaryProvider).clearError(); };
    m_errorBox = new ErrorHandlerWidget(*error, std::move(handlers), this);
    m_errorBox->setObjectName(QStringLiteral("summary-error"));
    // Just before the previews, so the error sits below the button or selector whether or not that
    // is open.
    m_layout->insertWidget(m_layout->indexOf(m_previews), m_errorBox);
}

void SummaryButtonWidget::showPreviews(const SummaryTexts& summaries) {
    // A state that changes something else leaves the cards as they are.
    if (summaries == m_shownSummaries) {
        return;
    }
    m_shownSummaries = summaries;
    // Item 0 is the title and stays. With three cards the count goes 4, 3, 2, 1 as the item at 1
    // is taken each time.
    while (m_previewLayout->count() > 1) {
        QLayoutItem* item = m_previewLayout->takeAt(1);
        // takeAt() hands over the layout item but does not delete its widget, so both are deleted
        // here.
        delete item->widget();
        delete item;
    }
    for (const auto& [type, text] : summaries) {
        m_previewLayout->addWidget(summaryPreviewCard(type, text, this));
    }
    // With no summaries the title is hidden along with the empty list.
    m_previews->setVisible(!summaries.empty());
}

void SummaryButtonWidget::retranslate() {
    m_main->setText(m_valid ? L10n::pickFor(this, QStringLiteral("Generate AI Summary"),
                                            QStringLiteral("生成AI总结"))
                            : L10n::pickFor(this,
                                            QStringLiteral("Text too short (need at least 50 "
                                                           "characters)"),
                                            QStringLiteral("文本过短 (需要至少50字符)")));
    m_previewTitle->setText(
        L10n::pickFor(this, QStringLiteral("Generated Summaries"), QStringLiteral("已生成的总结")));
    if (m_selector) {
        m_selector->retranslate();
    }
}

void SummaryButtonWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show from the application may follow a move to a new parent, where another language can
    // apply. A spontaneous one, such as a restored window, changes nothing of that.
    if (!event->spontaneous()) {
        retranslate();
    }
}

void SummaryButtonWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // The summaries themselves are unchanged, so without clearing this showPreviews() would
        // return early and the cards would keep their type names in the old language.
        m_shownSummaries.clear();
        showPreviews(m_state.getAllSummaries(m_historyId));
    }
}
