/*
 * Shows one of three deletion states as an icon beside a wrapped line of text. setState() stores
 * the state and picks icon and text together; changeEvent() feeds the stored state through it
 * again when the language changes. Until the first setState() call both labels are empty.
 */
#include "app/screens/DeletionNoticeCard.h"

#include "app/design_system/IconFont.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/L10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace {

constexpr IconGlyph kCircleCheck{0xF058, IconStyle::solid};
constexpr IconGlyph kDeleteForever{0xF2ED, IconStyle::solid};

} // namespace

// Both labels are created before the layout that places them. The icon is aligned to the top so
// that it stays level with the first line when the text wraps.
DeletionNoticeCard::DeletionNoticeCard(QWidget* parent)
    : QFrame(parent)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this)) {
    setObjectName(QStringLiteral("deletion-notice"));
    setFrameShape(QFrame::StyledPanel);
    m_text->setObjectName(QStringLiteral("deletion-notice-text"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
}

void DeletionNoticeCard::setState(AccountDeletionNoticeState state) {
    m_state = state;
    // The clock is the icon of the pending case, which leaves it as it is; the other two cases
    // replace it.
    IconGlyph icon = AppIcons::clock;
    QString en;
    QString zh;
    switch (state) {
    case AccountDeletionNoticeState::pending:
        en = QStringLiteral("Your account is in its 7-day recovery period. Restore it below; local "
                            "history has not been deleted.");
        zh = QStringLiteral("账号正在 7 天恢复期内。可在下方恢复，本机历史尚未删除。");
        break;
    case AccountDeletionNoticeState::recovered:
        icon = kCircleCheck;
        en = QStringLiteral("Your account was restored. Sign in again.");
        zh = QStringLiteral("账号已恢复，请重新登录。");
        break;
    case AccountDeletionNoticeState::finalized:
        icon = kDeleteForever;
        en = QStringLiteral("Final account deletion was confirmed. Orvanta data on this Mac has "
                            "been cleared.");
        zh = QStringLiteral("账号最终删除已确认，这台 Mac 上的 Orvanta 本机数据已清理。");
        break;
    }
    // Colour and language are looked up at the time of the call, so neither follows a later change
    // until setState() runs again.
    m_icon->setPixmap(IconFont::pixmap(icon, 18, OrvantaTokens::of(this).textSecondary));
    m_text->setText(L10n::pickForLocaleOf(this, en, zh));
}

void DeletionNoticeCard::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // A language change can arrive before any state was set; there is then no text to translate.
    if (event->type() == QEvent::LanguageChange && m_state) {
        setState(*m_state);
    }
}

QString DeletionNoticeCard::text() const {
    return m_text->text();
}
