#pragma once

#include "app/models/AppLocale.h"
#include "toolkit/state/Subscription.h"

#include <QWidget>

class QComboBox;
class QStackedLayout;

namespace toolkit::state {
class ProviderContainer;
template <typename T> class AsyncValue;
} // namespace toolkit::state

// The interface-language drop-down: "Follow System" and the supported locales. While the
// follow-system preference loads it shows a small spinner row; when that read failed it shows
// nothing. A choice takes effect at once and is kept for later starts.
class LanguageSelector : public QWidget {
    Q_OBJECT

public:
    static inline const QString kSystemValue = QStringLiteral("system");

    explicit LanguageSelector(toolkit::state::ProviderContainer& container,
                              QWidget* parent = nullptr);
    ~LanguageSelector() override;

    QComboBox* comboBox() const { return m_combo; }
    // Runs a choice by the entry's value ("system", "zh_CN", ...); empty does nothing.
    void choose(const QString& value);

protected:
    void changeEvent(QEvent* event) override;

private:
    void present();

    toolkit::state::ProviderContainer& m_container;
    toolkit::state::Subscription m_follow;
    toolkit::state::Subscription m_locale;
    QStackedLayout* m_stack;
    QWidget* m_loading;
    QWidget* m_empty;
    QComboBox* m_combo;
};
