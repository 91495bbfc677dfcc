#pragma once

class QBoxLayout;
class QWidget;

// Adds a word-wrapped `widget` to `column`, centred and at most `maxWidth` wide. A widget added
// with a centring alignment gets its preferred width while its height is worked out for the
// column's full width, so a wrapped label comes out cut at top and bottom; here its height is
// the one its text needs at the width it really gets.
void addCentredWrapped(QBoxLayout* column, QWidget* widget, int maxWidth);
