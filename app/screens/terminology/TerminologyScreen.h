#pragma once

#include "app/models/TerminologyPreset.h"
#include "toolkit/state/Subscription.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace toolkit::state {
class ProviderContainer;
template <typename T> class AsyncValue;
} // namespace toolkit::state

// The signed-in user's terminology presets: a list to open in the editor, delete, or add to.
// Embedded in the workspace it has no title bar; opened from settings it has one with a way
// back. Writes read the stored list again and apply only their own change, one at a time, so
// that two quick writes (or two open screens) never undo each other.
class TerminologyScreen : public QWidget {
    Q_OBJECT

public:
    TerminologyScreen(toolkit::state::ProviderContainer& container, bool embedded,
                      QWidget* parent = nullptr);
    ~TerminologyScreen() override;

    // Opens the editor on `preset` (none: a new one) and stores what it returns.
    QCoro::Task<void> editPreset(std::optional<TerminologyPreset> preset);
    QCoro::Task<void> deletePreset(QString presetId);

Q_SIGNALS:
    // The title bar's back button (only when not embedded).
    void backRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void watchUser();
    void present(const toolkit::state::AsyncValue<QList<TerminologyPreset>>& presets);
    void retranslate();
    bool chinese() const;
    QString pick(const char* en, const char* zh) const;
    void showFailure(const char* en, const char* zh);

    toolkit::state::ProviderContainer& m_container;
    bool m_embedded;
    std::optional<QString> m_userId;
    toolkit::state::Subscription m_auth;
    toolkit::state::Subscription m_presets;
    QLabel* m_title = nullptr;
    QLabel* m_explanation;
    QStackedLayout* m_body;
    QWidget* m_loading;
    QLabel* m_error;
    QWidget* m_listPage;
    QVBoxLayout* m_list;
    QWidget* m_content;
};
