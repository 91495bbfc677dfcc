/*
 * Renders a glyph into a label or button only when the request differs from the last one. Both
 * overloads ask changes(), which keeps a key of that last request as a dynamic property on the
 * widget itself, so the record ends with the widget and no separate cache has to follow it.
 */
#include "app/design_system/GlyphLabel.h"

#include "app/design_system/DynamicProperty.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVariant>

namespace {

constexpr const char* kShownGlyph = "orvantaShownGlyph";

// False when `widget` already shows this glyph; otherwise records it.
bool changes(QObject* widget, IconGlyph glyph, int pixelSize, const QColor& colour) {
    // For example, code point 0xF00D, solid, size 16 in opaque white gives "61453/0/16/#ffffffff".
    const QString key = QString::number(static_cast<uint>(glyph.codePoint)) + QLatin1Char('/') +
                        QString::number(static_cast<int>(glyph.style)) + QLatin1Char('/') +
                        QString::number(pixelSize) + QLatin1Char('/') +
                        colour.name(QColor::HexArgb);
    if (DynamicProperty::of(widget, kShownGlyph).toString() == key) {
        return false;
    }
    widget->setProperty(kShownGlyph, key);
    return true;
}

} // namespace

void GlyphLabel::show(QLabel* label, IconGlyph glyph, int pixelSize, const QColor& colour) {
    if (changes(label, glyph, pixelSize, colour)) {
        label->setPixmap(IconFont::pixmap(glyph, pixelSize, colour, label->devicePixelRatioF()));
    }
}

void GlyphLabel::show(QAbstractButton* button, IconGlyph glyph, int pixelSize,
                      const QColor& colour) {
    if (changes(button, glyph, pixelSize, colour)) {
        button->setIcon(IconFont::icon(glyph, pixelSize, colour));
    }
}
