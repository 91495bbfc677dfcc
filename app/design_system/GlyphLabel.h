#pragma once

#include "app/design_system/IconFont.h"

class QAbstractButton;
class QLabel;

// Shows a glyph in a label or on a button, drawing it only when glyph, size or colour differ
// from what is shown: views that repaint often must not re-render and re-lay out their icons.
class GlyphLabel {
public:
    static void show(QLabel* label, IconGlyph glyph, int pixelSize, const QColor& colour);
    static void show(QAbstractButton* button, IconGlyph glyph, int pixelSize, const QColor& colour);
};
