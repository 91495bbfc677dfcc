#pragma once

#include "app/models/AISummaryState.h"
#include "toolkit/state/Subscription.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class ErrorHandlerWidget;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SummaryTypeSelector;

namespace toolkit::state {
class ProviderContainer;
}

// Starts AI summaries of one history entry: a button that opens the choice of kinds (after the
// user's consent to AI summaries), the last summary error, and short previews of the summaries
// made so far. The text can be summarised once it holds at least 50 characters after trimming.
class SummaryButtonWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumLength = 50;

    SummaryButtonWidget(toolkit::state::ProviderContainer& container, qint64 historyId,
                        QString text, QString language, QWidget* parent = nullptr);
    ~SummaryButtonWidget() override;

    bool canGenerate() const { return m_valid; }
    // The type selector while it is shown.
    SummaryTypeSelector* selector() const;
    void showSelector();
    void hideSelector();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> generateSummary(SummaryType type);
    QWidget* focusChoice(); // answers the widget that took the focus
    void present(const AISummaryState& state);
    void showError(const std::optional<QString>& error);
    void showPreviews(const SummaryTexts& summaries);
    void retranslate();

    toolkit::state::ProviderContainer& m_container;
    qint64 m_historyId;
    QString m_text;
    QString m_language;
    bool m_valid;
    toolkit::state::Subscription m_subscription;
    AISummaryState m_state;
    QVBoxLayout* m_layout;
    QPushButton* m_main;
    QPointer<QWidget> m_selectorFrame;
    QPointer<SummaryTypeSelector> m_selector;
    QPointer<ErrorHandlerWidget> m_errorBox;
    QWidget* m_previews;
    QVBoxLayout* m_previewLayout;
    QLabel* m_previewTitle;
    SummaryTexts m_shownSummaries;
};
