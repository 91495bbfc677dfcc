#pragma once

#include <QColor>

class QAction;
class QMenu;
class QWidget;

// What a Part fixes about a pop-up menu beyond the theme: the height of its entries and the
// colour of single entries (an accent or a destructive action). `OrvantaStyle` draws by them.
class MenuLook {
public:
    static void setItemHeight(QMenu* menu, int height);
    // The height set for `menu`'s entries, or 0.
    static int itemHeight(const QWidget* menu);

    static void setTextColour(QAction* action, const QColor& colour);
    // The colour set for `action`, or an invalid colour.
    static QColor textColour(const QAction* action);
};
