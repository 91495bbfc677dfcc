#pragma once

#include "app/models/account/AccountDeletionNoticeState.h"
#include "toolkit/state/Subscription.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class DeletionNoticeCard;
class QVBoxLayout;

namespace toolkit::state {
class ProviderContainer;
}

// The top of the sign-in screen: the notice that the clean-up after a final deletion did not
// finish (with its retry), and the card of the last known deletion-notice state. A failed
// check that is not such a clean-up adds nothing; the last known card stays.
class DeletionNoticeArea : public QWidget {
    Q_OBJECT

public:
    explicit DeletionNoticeArea(toolkit::state::ProviderContainer& container,
                                QWidget* parent = nullptr);

private:
    void present();

    toolkit::state::ProviderContainer& m_container;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_cleanupNotice;
    DeletionNoticeCard* m_card;
    std::optional<AccountDeletionNoticeState> m_lastKnown;
    toolkit::state::Subscription m_notices;
};
