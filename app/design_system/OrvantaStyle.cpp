/*
 * Draws fields, buttons, menus, check boxes, tips and dividers in the theme's look and passes the
 * rest on to Fusion. Colours come from OrvantaTokens::of(widget), and light or dark from the
 * option's palette, both looked up at each draw. A button's look follows its dynamic property
 * "variant": "filled", "outlined", or any other non-empty value for a plain text button; without
 * one it stays Fusion's. Sizing and drawing belong together: the padding added in sizeFromContents
 * is the room into which subElementRect and subControlRect move the text.
 */
#include "app/design_system/OrvantaStyle.h"

#include "app/design_system/DynamicProperty.h"
#include "app/design_system/MenuLook.h"
#include "app/design_system/OrvantaTheme.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/ThemeBrightness.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>

#include <algorithm>

namespace {

// Enters both the size of a field and the position of its text, so a change here moves the two
// together.
constexpr int kFieldPaddingX = 10;
constexpr int kTipRadius = 6;
constexpr int kMenuItemRadius = 6;
constexpr qreal kCheckRadius = 3;

// Takes the colour by value, so the token passed in keeps its own alpha.
QColor styleAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// An unset property gives an empty string, which the callers treat as a button without a variant.
QString variantOf(const QWidget* widget) {
    return DynamicProperty::of(widget, "variant").toString();
}

// Neither text edit class derives from the other, so both casts are needed; a null widget gives
// false.
bool isTextEdit(const QWidget* widget) {
    return qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget);
}

// A rounded box with a border of `width` drawn inside `rect`.
void drawRoundedBox(QPainter* painter, const QRectF& rect, qreal radius, const QBrush& fill,
                    const QColor& border, qreal width) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so moving the path in by half the width keeps the stroke
    // inside the rect: a width of 2 insets the path by 1.
    const qreal inset = width / 2;
    const QRectF box = rect.adjusted(inset, inset, -inset, -inset);
    // Qt draws a pen of width 0 as a one-pixel line, so no border has to be asked for with NoPen.
    painter->setPen(width > 0 ? QPen(border, width) : QPen(Qt::NoPen));
    painter->setBrush(fill);
    painter->drawRoundedRect(box, radius, radius);
    painter->restore();
}

// Border of a field: the accent at 2 when focused, the disabled colour or the border at 1.
void drawFieldBorder(QPainter* painter, const QStyleOption* option, const QWidget* widget,
                     const QBrush& fill) {
    const OrvantaTokens tokens = OrvantaTokens::of(widget);
    const Brightness brightness = ThemeBrightness::ofPalette(option->palette);
    const bool enabled = option->state & QStyle::State_Enabled;
    // Focus counts only on an enabled field, so a disabled one keeps the thin border in its
    // disabled colour.
    const bool focused = enabled && (option->state & QStyle::State_HasFocus);
    const QColor border = !enabled  ? OrvantaTheme::disabledFieldBorder(tokens, brightness)
                          : focused ? tokens.accent
                                    : tokens.border;
    // The thicker focus border grows inwards from the same rect, so gaining focus changes neither
    // the field's size nor the place of its text.
    drawRoundedBox(painter, option->rect, OrvantaTheme::kFieldRadius, fill, border,
                   focused ? 2 : 1);
}

// A check box's square: outlined in the secondary text colour, which reads on every surface of
// both themes (the border token does not on dark); filled with the accent when checked.
void drawCheckIndicator(QPainter* painter, const QStyleOption* option, const QWidget* widget) {
    const OrvantaTokens tokens = OrvantaTokens::of(widget);
    const bool enabled = option->state & QStyle::State_Enabled;
    // NoChange is the partly checked state of a three-state box: it is filled like a checked one
    // but gets a dash instead of a tick.
    const bool on = option->state & (QStyle::State_On | QStyle::State_NoChange);
    const QColor ink = enabled ? tokens.textSecondary
                               : OrvantaTheme::disabledFieldBorder(
                                     tokens, ThemeBrightness::ofPalette(option->palette));
    // A 16 by 16 rect leaves a 14 by 14 box, and the mark below is placed in fractions of that box
    // so that it scales with it.
    const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
    if (!on) {
        drawRoundedBox(painter, box, kCheckRadius, Qt::NoBrush, ink, 1.5);
        return;
    }
    const QColor fill = enabled ? tokens.accent : ink;
    drawRoundedBox(painter, box, kCheckRadius, fill, fill, 1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(tokens.onAccent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal w = box.width();
    const qreal h = box.height();
    const QPointF o = box.topLeft();
    if (option->state & QStyle::State_NoChange) {
        painter->drawLine(o + QPointF(0.25 * w, 0.5 * h), o + QPointF(0.75 * w, 0.5 * h));
    } else {
        // In a 14 by 14 box the tick runs from about (3.1, 7.3) down to (5.9, 10.1) and up to
        // (10.9, 4.2).
        const QPointF tick[] = {o + QPointF(0.22 * w, 0.52 * h), o + QPointF(0.42 * w, 0.72 * h),
                                o + QPointF(0.78 * w, 0.3 * h)};
        painter->drawPolyline(tick, 3);
    }
    painter->restore();
}

} // namespace

// The proxy style takes ownership of the Fusion style created here.
OrvantaStyle::OrvantaStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void OrvantaStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // The font is set when the widget is polished, so "variant" has to be set before that; a later
    // change of the property alone leaves the font as it was.
    if (variantOf(widget) == QLatin1String("filled")) {
        QFont font = widget->font();
        font.setPixelSize(14);
        font.setWeight(QFont::DemiBold);
        widget->setFont(font);
    }
    if (qobject_cast<QAbstractButton*>(widget) && !variantOf(widget).isEmpty()) {
        // With this attribute Qt repaints the button when the pointer enters or leaves, which the
        // hover fills in drawControl depend on.
        widget->setAttribute(Qt::WA_Hover);
    }
    // The rounded frame paints the field's fill, so the corners stay round.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget); area && isTextEdit(widget)) {
        area->viewport()->setAutoFillBackground(false);
    }
}

void OrvantaStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    switch (element) {
    case PE_PanelLineEdit:
        // A line edit with its frame turned off has a line width of 0 and is left to Fusion, so no
        // second box appears inside a widget that draws its own.
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            frame && frame->lineWidth > 0 && qobject_cast<const QLineEdit*>(widget)) {
            drawFieldBorder(painter, option, widget, option->palette.base());
            return;
        }
        break;
    case PE_Frame:
        // Other framed widgets use this element too, so anything but a text edit goes on to the
        // base style.
        if (isTextEdit(widget)) {
            drawFieldBorder(painter, option, widget, option->palette.base());
            return;
        }
        break;
    case PE_PanelMenu:
    case PE_FrameMenu: {
        const OrvantaTokens tokens = OrvantaTokens::of(widget);
        const QColor fill = OrvantaTheme::menuColor(ThemeBrightness::ofPalette(option->palette));
        // The plain fill also covers the corners outside the rounded box, which would otherwise
        // keep whatever was there before.
        painter->fillRect(option->rect, fill);
        drawRoundedBox(painter, option->rect, OrvantaTheme::kMenuRadius, fill, tokens.border, 1);
        return;
    }
    case PE_IndicatorCheckBox:
        drawCheckIndicator(painter, option, widget);
        return;
    case PE_PanelTipLabel: {
        const OrvantaTokens tokens = OrvantaTokens::of(widget);
        painter->fillRect(option->rect, tokens.surfaceRaised);
        drawRoundedBox(painter, option->rect, kTipRadius, tokens.surfaceRaised, tokens.border, 1);
        return;
    }
    default:
        break;
    }
    // Cases that end in break come here, so an element declined above is still drawn by Fusion.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void OrvantaStyle::drawControl(ControlElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    if (element == CE_ShapedFrame) {
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            frame && (frame->frameShape == QFrame::HLine || frame->frameShape == QFrame::VLine)) {
            // The line lies on the middle of the rect: a horizontal one in a rect 9 high starting
            // at 0 is painted from row 4.
            const QRect r = frame->rect;
            const int thickness = OrvantaTheme::kDividerThickness;
            painter->fillRect(frame->frameShape == QFrame::HLine
                                  ? QRect(r.left(), r.center().y(), r.width(), thickness)
                                  : QRect(r.center().x(), r.top(), thickness, r.height()),
                              OrvantaTokens::of(widget).divider);
            return;
        }
    }
    const QString variant = variantOf(widget);
    const bool variantButton =
        (element == CE_PushButtonBevel || element == CE_PushButtonLabel) && !variant.isEmpty();
    // Past this point the element is either a menu entry or the bevel or label of a button with a
    // variant.
    if (!variantButton && element != CE_MenuItem) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const OrvantaTokens tokens = OrvantaTokens::of(widget);
    const bool enabled = option->state & State_Enabled;
    // Hover and press are masked by the enabled state here, so the branches below need not check
    // it again for them.
    const bool hovered = enabled && (option->state & State_MouseOver);
    const bool pressed = enabled && (option->state & State_Sunken);
    const QColor disabledFill = styleAlpha(tokens.textPrimary, 0.12);
    const QColor disabledText = styleAlpha(tokens.textPrimary, 0.38);

    if (element == CE_PushButtonBevel && !variant.isEmpty()) {
        QBrush fill = Qt::NoBrush;
        QColor border;
        qreal width = 0;
        if (variant == QLatin1String("filled")) {
            // The disabled fill is the text colour at 12 percent, so it suits a light and a dark
            // surface alike.
            fill = enabled
                       ? *OrvantaTheme::filledButtonBackground(tokens, {hovered, pressed, false})
                       : disabledFill;
        } else if (variant == QLatin1String("outlined")) {
            fill = hovered ? QBrush(styleAlpha(tokens.textPrimary, 0.06)) : QBrush(Qt::NoBrush);
            border = enabled ? tokens.border : disabledFill;
            width = 1;
        } else if (hovered) {
            // A text button has no box until it is hovered; a disabled one never counts as hovered
            // and so stays bare.
            fill = styleAlpha(tokens.link, 0.08);
        }
        drawRoundedBox(painter, option->rect, OrvantaTheme::kButtonRadius, fill, border, width);
        return;
    }
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element == CE_PushButtonLabel && button) {
        // The option is const, so the changes go into a copy, and Fusion still lays out the text
        // and icon from it.
        QStyleOptionButton label = *button;
        const QColor text = !enabled                               ? disabledText
                            : variant == QLatin1String("filled")   ? tokens.onAccent
                            : variant == QLatin1String("outlined") ? tokens.textPrimary
                                                                   : tokens.link;
        // Setting a role without a group sets it for all colour groups, so the disabled colour
        // chosen above is used as well.
        label.palette.setColor(QPalette::ButtonText, text);
        label.state &= ~State_Sunken; // no shifted label
        QProxyStyle::drawControl(element, &label, painter, widget);
        return;
    }
    if (element == CE_MenuItem) {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            QStyleOptionMenuItem themed = *item;
            const QColor fill = OrvantaTheme::menuColor(ThemeBrightness::ofPalette(item->palette));
            themed.palette.setColor(QPalette::Window, fill);
            themed.palette.setColor(QPalette::Button, fill);
            // These calls reach the Disabled group too, so the secondary colour for that group has
            // to be set after them.
            themed.palette.setColor(QPalette::Text, tokens.textPrimary);
            themed.palette.setColor(QPalette::WindowText, tokens.textPrimary);
            themed.palette.setColor(QPalette::ButtonText, tokens.textPrimary);
            themed.palette.setColor(QPalette::HighlightedText, tokens.textPrimary);
            // An entry that only informs reads as secondary text, without the base style's
            // etched shadow, which shows as a blur on a dark menu.
            for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
                themed.palette.setColor(QPalette::Disabled, role, tokens.textSecondary);
            }
            themed.palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
            if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                const QRect r = item->rect;
                painter->fillRect(QRect(r.left() + 6, r.center().y(), r.width() - 12, 1),
                                  tokens.divider);
                return;
            }
            const auto* menu = qobject_cast<const QMenu*>(widget);
            // The option does not name its action, so the action is looked up by the centre of the
            // entry's rect. With no menu or no action the colour is invalid and the theme's
            // colours stand.
            const QColor own =
                MenuLook::textColour(menu ? menu->actionAt(item->rect.center()) : nullptr);
            // Setting the roles below covers the Disabled group as well, so without the enabled
            // check a disabled entry would lose its secondary colour.
            if (own.isValid() && enabled) {
                for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText,
                                        QPalette::HighlightedText}) {
                    themed.palette.setColor(role, own);
                }
            }
            const bool selected = (item->state & State_Selected) && enabled;
            // With the flag cleared Fusion does not paint its own highlight. The rounded one has
            // to be drawn before the base call, so that the text lies on top of it.
            themed.state &= ~State_Selected;
            if (selected) {
                drawRoundedBox(painter, item->rect.adjusted(2, 0, -2, 0), kMenuItemRadius,
                               tokens.selection, QColor(), 0);
            }
            QProxyStyle::drawControl(element, &themed, painter, widget);
            return;
        }
    }
    // Reached when the option is not of the type its element calls for; the base style then gets
    // it unchanged.
    QProxyStyle::drawControl(element, option, painter, widget);
}

void OrvantaStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const {
    // A combo box without a frame is left entirely to Fusion.
    if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        control == CC_ComboBox && combo && combo->frame) {
        drawFieldBorder(painter, option, widget, option->palette.base());
        // Copying into the base type keeps just the common parts such as state and palette, which
        // is enough for an arrow; its rect is replaced by a 10 by 10 one centred on the arrow
        // button.
        QStyleOption arrow = *option;
        const QRect button = subControlRect(control, option, SC_ComboBoxArrow, widget);
        arrow.rect = QRect(0, 0, 10, 10);
        arrow.rect.moveCenter(button.center());
        proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect OrvantaStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                   SubControl subControl, const QWidget* widget) const {
    const QRect rect = QProxyStyle::subControlRect(control, option, subControl, widget);
    if (control == CC_ComboBox && subControl == SC_ComboBoxEditField) {
        // Moves only the left edge, by 6; the right edge stays next to the arrow button.
        return rect.adjusted(kFieldPaddingX - 4, 0, 0, 0);
    }
    return rect;
}

QSize OrvantaStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                     const QSize& size, const QWidget* widget) const {
    if (type == CT_LineEdit || type == CT_ComboBox) {
        QSize field = QProxyStyle::sizeFromContents(type, option, size, widget);
        // A field becomes 20 wider than Fusion measures and is raised to the minimum height if it
        // is lower.
        field.rwidth() += 2 * kFieldPaddingX;
        field.setHeight(std::max(field.height(), OrvantaTheme::kFieldMinHeight));
        return field;
    }
    if (type == CT_MenuItem) {
        QSize item = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto* menuItem = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (menuItem && menuItem->menuItemType != QStyleOptionMenuItem::Separator) {
            // Kept before the height is raised, because the widening below needs both heights.
            // With 24 measured and 40 set, the column grows from 18 to 31, so the entry becomes 13
            // wider.
            const int measured = item.height();
            item.setHeight(std::max(measured, MenuLook::itemHeight(widget)));
            // The base style draws the check column 0.79 of the entry's height wide, but
            // measures the entry without it: a taller entry is widened by what its column
            // grows, so that its text is not elided.
            const auto column = [](int height) { return static_cast<int>(height * 0.79); };
            item.rwidth() += std::max(0, column(item.height()) - column(measured));
        }
        return item;
    }
    if (type == CT_PushButton) {
        const QString variant = variantOf(widget);
        if (!variant.isEmpty()) {
            const int paddingX = variant == QLatin1String("text") ? 12 : 16;
            // Built from the content size alone, without Fusion's margins: a content of 60 by 18
            // gives 92 by 34 for a filled or outlined button and 84 by 34 for a text button.
            return {size.width() + 2 * paddingX, size.height() + 2 * 8};
        }
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect OrvantaStyle::subElementRect(SubElement element, const QStyleOption* option,
                                   const QWidget* widget) const {
    const QRect rect = QProxyStyle::subElementRect(element, option, widget);
    if (element == SE_LineEditContents && qobject_cast<const QLineEdit*>(widget)) {
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            frame && frame->lineWidth > 0) {
            // Moves the text in by 8 on both sides. The frame condition matches the one in
            // drawPrimitive, so only a line edit with the themed border is padded.
            return rect.adjusted(kFieldPaddingX - 2, 0, -(kFieldPaddingX - 2), 0);
        }
    }
    return rect;
}
