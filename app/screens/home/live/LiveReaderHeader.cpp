/*
 * Shows the session status beside two menus that choose what the captions contain and how densely
 * they are set. A choice travels out as viewChosen or densityChosen and comes back through
 * setChoices(), which stores it, moves the check marks and redraws the buttons. The labels exist
 * in Chinese and English, and the menus are rebuilt only when that language changes. Button text
 * also depends on the width, so each resize refreshes it.
 */
#include "app/screens/home/live/LiveReaderHeader.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/WorkspaceIcons.h"
#include "app/widgets/session/SessionStatusPill.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace {

// The order here is the order of the menu entries.
constexpr CaptionView kViews[] = {CaptionView::bilingual, CaptionView::original,
                                  CaptionView::translation};
constexpr CaptionDensity kDensities[] = {CaptionDensity::compact, CaptionDensity::standard,
                                         CaptionDensity::comfortable};

// InstantPopup opens the menu on a plain click, so the button needs no action of its own.
QToolButton* makeHeaderButton(const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setIconSize(QSize(15, 15));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(32);
    return button;
}

} // namespace

// The menus must exist before rebuildMenus() fills them. The buttons get no icon, text or tool tip
// here; those come with the first setChoices() or resize.
LiveReaderHeader::LiveReaderHeader(QWidget* parent)
    : QWidget(parent)
    , m_pill(new SessionStatusPill(this))
    , m_viewButton(makeHeaderButton("caption-view-menu", this))
    , m_densityButton(makeHeaderButton("caption-density-menu", this))
    , m_viewMenu(new QMenu(this))
    , m_densityMenu(new QMenu(this)) {
    setObjectName(QStringLiteral("live-reader-header"));
    m_viewButton->setMenu(m_viewMenu);
    m_densityButton->setMenu(m_densityMenu);
    for (QMenu* menu : {m_viewMenu, m_densityMenu}) {
        menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 36px; padding: 0 16px; }"));
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 16, 12);
    row->setSpacing(4);
    row->addWidget(m_pill, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_viewButton);
    row->addWidget(m_densityButton);
    rebuildMenus();
}

void LiveReaderHeader::setStatus(const QString& label, SessionTone tone,
                                 const std::optional<QString>& detail) {
    m_pill->setStatus(label, tone, detail);
}

// The switch has no default, so a compiler can warn when a new enumerator lacks a label. A value
// outside the enumerators gives an empty string.
QString LiveReaderHeader::viewLabel(CaptionView view, bool chinese) {
    switch (view) {
    case CaptionView::bilingual:
        return chinese ? QStringLiteral("双语") : QStringLiteral("Bilingual");
    case CaptionView::original:
        return chinese ? QStringLiteral("仅原文") : QStringLiteral("Original only");
    case CaptionView::translation:
        return chinese ? QStringLiteral("仅译文") : QStringLiteral("Translation only");
    }
    return {};
}

QString LiveReaderHeader::densityLabel(CaptionDensity density, bool chinese) {
    switch (density) {
    case CaptionDensity::compact:
        return chinese ? QStringLiteral("紧凑") : QStringLiteral("Compact");
    case CaptionDensity::standard:
        return chinese ? QStringLiteral("标准") : QStringLiteral("Standard");
    case CaptionDensity::comfortable:
        return chinese ? QStringLiteral("舒适") : QStringLiteral("Comfortable");
    }
    return {};
}

void LiveReaderHeader::setChoices(CaptionView view, CaptionDensity density, bool chinese,
                                  bool largeText) {
    // Compared before m_chinese is overwritten below, otherwise a language change would go
    // unnoticed and the menus would keep their old labels.
    const bool menusChanged = chinese != m_chinese;
    m_view = view;
    m_density = density;
    m_chinese = chinese;
    m_largeText = largeText;
    if (menusChanged) {
        rebuildMenus();
    }
    // setChecked() does not emit triggered, so syncing the marks here cannot send viewChosen back
    // to the owner and start a loop.
    for (QAction* action : m_viewMenu->actions()) {
        action->setChecked(action->data().toInt() == static_cast<int>(view));
    }
    for (QAction* action : m_densityMenu->actions()) {
        action->setChecked(action->data().toInt() == static_cast<int>(density));
    }
    refreshButtons();
}

// Replaces the actions with new ones in the current language. The marks are taken from m_view and
// m_density, so a rebuild keeps the current choice.
void LiveReaderHeader::rebuildMenus() {
    m_viewMenu->clear();
    m_densityMenu->clear();
    // An action group is exclusive by default, so checking one entry unchecks the other two.
    auto* views = new QActionGroup(m_viewMenu);
    for (CaptionView view : kViews) {
        QAction* action = m_viewMenu->addAction(viewLabel(view, m_chinese));
        action->setCheckable(true);
        // The enum value travels as an int, which setChoices() compares to find the entry to
        // check.
        action->setData(static_cast<int>(view));
        action->setChecked(view == m_view);
        views->addAction(action);
        // Only announces the choice: m_view and the button's label stay as they are until
        // setChoices() is called with the new value.
        connect(action, &QAction::triggered, this, [this, view] { Q_EMIT viewChosen(view); });
    }
    auto* densities = new QActionGroup(m_densityMenu);
    for (CaptionDensity density : kDensities) {
        QAction* action = m_densityMenu->addAction(densityLabel(density, m_chinese));
        action->setCheckable(true);
        action->setData(static_cast<int>(density));
        action->setChecked(density == m_density);
        densities->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, density] { Q_EMIT densityChosen(density); });
    }
}

// A width of 439 is compact and 440 is not, unless large text is on, which makes any width
// compact.
bool LiveReaderHeader::isCompact() const {
    return width() < kCompactBelow || m_largeText;
}

void LiveReaderHeader::refreshButtons() {
    // The icons are drawn in a fixed colour, so they have to be made again for a change of tokens
    // to show.
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    m_viewButton->setIcon(IconFont::icon(WorkspaceIcons::translate, 15, tokens.textSecondary));
    m_densityButton->setIcon(IconFont::icon(WorkspaceIcons::textSize, 15, tokens.textSecondary));
    m_viewButton->setToolTip(m_chinese ? QStringLiteral("显示内容")
                                       : QStringLiteral("Caption content"));
    m_densityButton->setToolTip(m_chinese ? QStringLiteral("阅读密度")
                                          : QStringLiteral("Reading density"));
    // The compact view button and the density button show no text, so the tool tip doubles as the
    // name that assistive tools read out.
    m_viewButton->setAccessibleName(m_viewButton->toolTip());
    m_densityButton->setAccessibleName(m_densityButton->toolTip());
    const bool compact = isCompact();
    m_viewButton->setText(compact ? QString() : viewLabel(m_view, m_chinese));
    m_viewButton->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly
                                             : Qt::ToolButtonTextBesideIcon);
}

// Crossing kCompactBelow in either direction adds or removes the view button's label.
void LiveReaderHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshButtons();
}

void LiveReaderHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A one-pixel divider along the bottom edge, between the header and what lies below.
    painter.fillRect(QRect(0, height() - 1, width(), 1), OrvantaTokens::of(this).divider);
}
