/*
 * Draws a one-line selector and opens a popup menu of its items beneath it when clicked. The shown
 * text is not stored: it is looked up by comparing the current value with the items, so items and
 * value may be set in either order. Choosing a menu entry emits a signal with that entry's value
 * and leaves the field as it was until the owner calls setValue. Hover and focus are kept as flags
 * by the event handlers and read when painting.
 */
#include "app/widgets/session/CompactDropdownField.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/TypeScale.h"
#include "app/design_system/WorkspaceIcons.h"
#include "app/widgets/captions/TextScale.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kFontSize = 13;
constexpr int kChevron = 16;

QFont fieldFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setFamilies(TypeScale::families());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

CompactDropdownField::CompactDropdownField(bool embedded, QWidget* parent)
    : QAbstractButton(parent)
    , m_embedded(embedded)
    , m_menu(new QMenu(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 36px; padding: 0 16px; }"));
    connect(this, &QAbstractButton::clicked, this, &CompactDropdownField::openMenu);
}

void CompactDropdownField::setItems(std::vector<Item> items) {
    m_items = std::move(items);
    // The accessible name is the matching item's text, so it has to be refreshed when either the
    // items or the value change.
    setAccessibleName(shownText());
    update();
}

void CompactDropdownField::setValue(const QVariant& value) {
    m_value = value;
    setAccessibleName(shownText());
    const Item* item = current();
    setToolTip(item ? item->tooltip : QString());
    update();
}

void CompactDropdownField::setLabel(const QString& label) {
    m_label = label;
    updateGeometry();
    update();
}

void CompactDropdownField::setTextColour(const QColor& colour) {
    m_textColour = colour;
    update();
}

const CompactDropdownField::Item* CompactDropdownField::current() const {
    // The first item with an equal value wins; without a match the result is null, which shownText
    // turns into an empty text.
    for (const Item& item : m_items) {
        if (item.value == m_value) {
            return &item;
        }
    }
    return nullptr;
}

QString CompactDropdownField::shownText() const {
    const Item* item = current();
    return item ? item->text : QString();
}

double CompactDropdownField::framedMinimumHeight(double pixelSize, double textScale,
                                                 double lineFactor) {
    // 13 px at scale 1 needs 25 and is raised to 36; at scale 2 it needs 38, which is used as it
    // stands.
    return std::max(36.0, pixelSize * textScale * lineFactor + 12);
}

QSize CompactDropdownField::sizeHint() const {
    // The extra 8 are the 4 px that paintEvent leaves free above and below the frame: a framed
    // field asks for 36 + 8 = 44 at scale 1 and 38 + 8 = 46 at scale 2.
    const double box = m_embedded ? 44.0 : framedMinimumHeight(kFontSize, TextScale::of(this)) + 8;
    return {160, static_cast<int>(std::ceil(std::max(44.0, box)))};
}

QMenu* CompactDropdownField::menu() {
    // The menu object is reused and refilled on each call; clearing deletes the old actions and
    // their connections with them.
    m_menu->clear();
    QAction* initial = nullptr;
    for (const Item& item : m_items) {
        QAction* action = m_menu->addAction(item.text);
        action->setToolTip(item.tooltip);
        const bool isCurrent = item.value == m_value;
        action->setFont(fieldFont(kFontSize, isCurrent ? QFont::DemiBold : QFont::Normal));
        if (isCurrent) {
            initial = action;
        }
        // The value is captured by copy, so the action still reports the right one if the items
        // are replaced while the menu is open.
        connect(action, &QAction::triggered, this,
                [this, value = item.value] { Q_EMIT chosen(value); });
    }
    // Highlights the current item when the menu opens; with no match this is null and nothing is
    // preselected.
    m_menu->setActiveAction(initial);
    return m_menu;
}

void CompactDropdownField::openMenu() {
    if (isEnabled()) {
        // popup returns at once, so the choice arrives later through the action's signal.
        menu()->popup(mapToGlobal(QPoint(0, height())));
    }
}

void CompactDropdownField::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void CompactDropdownField::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void CompactDropdownField::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    m_focused = true;
    update();
}

void CompactDropdownField::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    m_focused = false;
    update();
}

void CompactDropdownField::paintEvent(QPaintEvent*) {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    const bool dark = tokens.brightness() == Brightness::dark;
    QColor hover = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    hover.setAlphaF(dark ? 0.04 : 0.025);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect());
    if (!m_embedded) {
        box.adjust(0, 4, 0, -4);
    }
    // A 2 px pen straddles its path, so the 1 px inset keeps the focus ring inside the widget. A
    // framed field 44 high ends up with a box 34 high.
    box.adjust(1, 1, -1, -1);
    // The flag is not cleared when the field is disabled under the pointer, so the enabled state
    // is checked here.
    const bool hovered = m_hovered && isEnabled();
    if (m_embedded) {
        if (hovered) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawRoundedRect(box, 8, 8);
        }
        if (m_focused) {
            painter.setPen(QPen(tokens.accent, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 8, 8);
        }
    } else {
        painter.setPen(m_focused ? QPen(tokens.accent, 2) : QPen(tokens.border, 0.5));
        painter.setBrush(tokens.surfaceRaised);
        painter.drawRoundedRect(box, 8, 8);
        if (hovered) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawRoundedRect(box, 8, 8);
        }
    }

    double left = box.left() + 12;
    const double right = box.right() - 12;
    if (!m_label.isEmpty()) {
        const QFont labelFont = fieldFont(12, QFont::Medium);
        painter.setFont(labelFont);
        // The faint text colour reads below 4.5:1 on the field's fill.
        painter.setPen(tokens.textSecondary);
        // A label narrower than 40 px still takes 40, so fields with short labels start their
        // values at the same x.
        const double width = std::max(40.0, QFontMetricsF(labelFont).horizontalAdvance(m_label));
        painter.drawText(QRectF(left, box.top(), width, box.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_label);
        left += width + 8;
    }
    // Keeps room for the chevron and a 6 px gap: in a field 160 wide, right is 147, the text ends
    // at 125 and, without a label, is 112 wide.
    const double textRight = right - kChevron - 6;
    painter.setFont(fieldFont(kFontSize));
    painter.setPen(m_textColour.value_or(tokens.textPrimary));
    // The width is clamped at zero because a long label can push left past the end of the text.
    const QRectF text(left, box.top(), std::max(0.0, textRight - left), box.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(shownText(), Qt::ElideRight,
                                                      static_cast<int>(text.width())));
    painter.drawPixmap(QPointF(right - kChevron, box.center().y() - kChevron / 2.0),
                       IconFont::pixmap(WorkspaceIcons::upDown, kChevron,
                                        isEnabled() ? tokens.textSecondary : tokens.textTertiary,
                                        devicePixelRatioF()));
}
