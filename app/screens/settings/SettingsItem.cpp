/*
 * Builds one settings row as a button whose content is made of child labels plus a chevron or a
 * switch, chosen once in the constructor. Texts arrive later through setTexts, while the colours
 * come from restyle, which runs at the end of construction and again on each palette change. The
 * row paints nothing but a faint highlight; its children draw the rest.
 */
#include "app/screens/settings/SettingsItem.h"

#include "app/design_system/OrvantaTokens.h"

#include "app/screens/settings/SettingsSwitch.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr IconGlyph kSettingsChevron{0xF054, IconStyle::solid};
constexpr int kSettingsIconSize = 16;

} // namespace

SettingsItem::SettingsItem(Kind kind, const QString& objectName, std::optional<IconGlyph> icon,
                           std::optional<QColor> colour, QWidget* parent)
    : QAbstractButton(parent)
    , m_glyph(icon)
    , m_colour(colour)
    , m_title(new QLabel(this))
    , m_subtitle(new QLabel(this)) {
    setObjectName(objectName);
    setCursor(kind == Kind::action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A switch row takes no focus and shows the normal cursor, since its switch is the part to
    // operate.
    setFocusPolicy(kind == Kind::action ? Qt::StrongFocus : Qt::NoFocus);
    m_title->setObjectName(objectName + QStringLiteral("-title"));
    m_subtitle->setObjectName(objectName + QStringLiteral("-subtitle"));
    for (QLabel* label : {m_title, m_subtitle}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // Lets the mouse through to the row, so pressing on a text counts as pressing the button.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QFont small = m_subtitle->font();
    small.setPixelSize(12);
    m_subtitle->setFont(small);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    // Without a glyph no icon label is made and no space is kept, so the texts begin at the left
    // margin.
    if (m_glyph) {
        m_icon = new QLabel(this);
        m_icon->setFixedSize(28, 28);
        m_icon->setAlignment(Qt::AlignCenter);
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
    }
    row->addLayout(texts, 1);
    if (kind == Kind::action) {
        m_chevron = new QLabel(this);
        m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    } else {
        m_toggle = new SettingsSwitch(this);
        m_toggle->setObjectName(objectName + QStringLiteral("-switch"));
        row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    }
    restyle();
}

void SettingsItem::setTexts(const QString& title, const QString& subtitle) {
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    // The visible title belongs to a child label and not to the button's own text, so assistive
    // tools need the name set here.
    setAccessibleName(title);
}

QString SettingsItem::title() const {
    return m_title->text();
}

QString SettingsItem::subtitle() const {
    return m_subtitle->text();
}

QSize SettingsItem::sizeHint() const {
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

void SettingsItem::paintEvent(QPaintEvent*) {
    // The chevron marks an action row; a switch row has none and therefore never gets the
    // highlight.
    if (!m_chevron || !(underMouse() || hasFocus())) {
        return;
    }
    QPainter painter(this);
    QColor hover = OrvantaTokens::of(this).textPrimary;
    hover.setAlphaF(0.05);
    painter.fillRect(rect(), hover);
}

void SettingsItem::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Restyling sets the palette of the subtitle label, not of this row, so it doesn't trigger
        // this handler again.
        restyle();
    }
}

void SettingsItem::restyle() {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    // A colour given at construction wins; otherwise the icon takes the link colour of the current
    // theme.
    const QColor colour = m_colour.value_or(tokens.link);
    if (m_icon && m_glyph) {
        m_icon->setPixmap(IconFont::pixmap(*m_glyph, kSettingsIconSize, colour));
    }
    if (m_chevron) {
        m_chevron->setPixmap(IconFont::pixmap(kSettingsChevron, 12, tokens.textTertiary));
    }
    QPalette secondary = m_subtitle->palette();
    secondary.setColor(QPalette::WindowText, tokens.textSecondary);
    m_subtitle->setPalette(secondary);
}
