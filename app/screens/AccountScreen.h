#pragma once

#include "toolkit/state/Subscription.h"

#include <QWidget>

#include <optional>

class ProgressSpinner;
class QLabel;
class QFrame;
struct UserProfile;

namespace toolkit::state {
class ProviderContainer;
template <typename T> class AsyncValue;
} // namespace toolkit::state

// The account page: the signed-in user's login e-mail. It shows the profile of the user signed
// in when the page was made and of no one else; a load that failed is tried again each time the
// page is shown anew.
class AccountScreen : public QWidget {
    Q_OBJECT

public:
    explicit AccountScreen(toolkit::state::ProviderContainer& container, QWidget* parent = nullptr);
    ~AccountScreen() override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void watchProfile();
    void present(const toolkit::state::AsyncValue<UserProfile>& profile);
    void retranslate();

    toolkit::state::ProviderContainer& m_container;
    std::optional<QString> m_userId;
    toolkit::state::Subscription m_profile;
    bool m_failed = false;
    QString m_failure;
    ProgressSpinner* m_spinner;
    QLabel* m_error;
    QFrame* m_card;
    QLabel* m_emailLabel;
    QLabel* m_email;
};
