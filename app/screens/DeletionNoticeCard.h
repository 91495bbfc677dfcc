#pragma once

#include "app/models/account/AccountDeletionNoticeState.h"

#include <QFrame>

#include <optional>

class QLabel;

// A bordered card with an icon and one line about where the deletion of this installation's
// account stands. Its texts follow the interface locale.
class DeletionNoticeCard : public QFrame {
    Q_OBJECT

public:
    explicit DeletionNoticeCard(QWidget* parent = nullptr);

    void setState(AccountDeletionNoticeState state);
    QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    std::optional<AccountDeletionNoticeState> m_state;
    QLabel* m_icon;
    QLabel* m_text;
};
