/*
 * Turns the visible top-level windows into one compact JSON object with a `windows` and an `items`
 * array. json() hands each window to a Collector, which reads it in two ways: addWidget asks known
 * widget classes for their text and its place, and addPainted takes the text runs the window
 * really paints from PaintedTextRecorder. A plain label can therefore appear twice, as "label" and
 * as "painted". Both ways end in add, which drops blank or unseen text and turns widget
 * coordinates into global ones. Items refer to their window by its position in `windows`.
 */
#include "tests/system/support/VisibleTextDump.h"

#include "tests/system/support/PaintedTextRecorder.h"
#include "tests/system/support/TextFit.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

#include <cmath>

namespace {

// Bounds the work and the size of the dump for large models: addRows lists rows 0 to 199 of a
// view.
constexpr int kMaxItemRows = 200;

QJsonArray rectJson(const QRect& rect) {
    return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
}

// Ranks the window from 0 for a plain one to 3 for popups, tooltips and splash screens.
// windowType() has the hint flags masked off, so exact values can be compared.
int layerOf(const QWidget& window) {
    switch (window.windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
        return 3;
    case Qt::Tool:
        return 2;
    case Qt::Dialog:
    case Qt::Sheet:
        return 1;
    default:
        return 0;
    }
}

// Builds the path from the widget up to its window, each part put in front of the last. A label
// named "whole" in an unnamed QWidget window gives "QWidget/whole". The walk ends at the window,
// so a dialog's path does not run on into its parent; unnamed siblings of one class share a path.
QString pathOf(const QWidget& widget) {
    QStringList parts;
    for (const QWidget* at = &widget; at != nullptr; at = at->parentWidget()) {
        parts.prepend(at->objectName().isEmpty()
                          ? QString::fromLatin1(at->metaObject()->className())
                          : at->objectName());
        if (at->isWindow()) {
            break;
        }
    }
    return parts.join(QLatin1Char('/'));
}

// Mapping one corner is enough, as widget and global coordinates differ by an offset and not in
// scale.
QRect globalRect(const QWidget& widget, const QRect& local) {
    return QRect(widget.mapToGlobal(local.topLeft()), local.size());
}

// Gathers the windows and items of one dump. Indexes count from the start of `windows`, so a
// collector serves a single dump.
class Collector {
public:
    QJsonArray windows;
    QJsonArray items;

    void addWindow(const QWidget& window) {
        // Taken before the append, so it is the position this window is about to get; the items
        // below carry it.
        const int index = static_cast<int>(windows.size());
        windows.append(QJsonObject{
            {QStringLiteral("class"), QString::fromLatin1(window.metaObject()->className())},
            {QStringLiteral("name"), window.objectName()},
            {QStringLiteral("layer"), layerOf(window)},
            {QStringLiteral("rect"),
             rectJson(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()))}});
        addWidget(window, index);
        addPainted(window, index);
        const auto children = window.findChildren<QWidget*>();
        for (const QWidget* child : children) {
            // findChildren() also returns dialogs and popups parented to this window, with all
            // their contents. These are windows of their own and get their own addWindow call, so
            // taking them here would list their text twice under the wrong window.
            if (child->window() == &window) {
                addWidget(*child, index);
            }
        }
    }

private:
    // Every run of text the window paints, with the widget under it. A run wider than its clip
    // is cut, unless the widget scrolls its text sideways on purpose.
    void addPainted(const QWidget& window, int index) {
        PaintedTextRecorder recorder(window);
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        for (const PaintedText& painted : recorder.record()) {
            // Rounds outward to whole pixels, so the box still encloses the entire run.
            const QRect box = painted.box.toAlignedRect();
            // The part of the run that shows (within its clip).
            const QRect shown =
                painted.clip.isEmpty() ? box : box.intersected(painted.clip.toAlignedRect());
            // Probing the middle of the part that shows keeps a half-scrolled run with its own
            // widget. A run 20 high at y 50 whose clip ends at y 55 is probed at y 52; the middle
            // of its box, y 59, may belong to something else.
            const QPoint centre = shown.isEmpty() ? box.center() : shown.center();
            const QWidget* widget = painted.painter;
            // Without a known painter the widget is looked up by position; if no child is there
            // either, the window itself painted the run.
            if (widget == nullptr) {
                widget = window.childAt(centre);
            }
            if (widget == nullptr) {
                widget = &window;
            }
            // Another widget over the run (a modal overlay, a sheet) hides or dims it on
            // purpose: it is not read for contrast or fit.
            const bool covered = coveredAt(*widget, centre);
            TextPlacement placed;
            placed.text = painted.text;
            // Runs come in window coordinates, while add expects the widget's. With the window at
            // (100, 100) and the widget at (110, 140) on screen, a box at (14, 60) moves to (4,
            // 20).
            placed.textRect = box.translated(origin - widget->mapToGlobal(QPoint(0, 0)));
            QRect visible = widget->visibleRegion().boundingRect();
            // An empty clip stands for no clip: the widget's visible region is then the only limit
            // and no cut is looked for.
            if (!painted.clip.isEmpty()) {
                const QRectF clip = painted.clip;
                visible &=
                    clip.toAlignedRect().translated(origin - widget->mapToGlobal(QPoint(0, 0)));
                const QString cut = cutOf(painted, *widget);
                if (!cut.isEmpty()) {
                    placed.fits = false;
                    placed.why = cut;
                }
            }
            // Has to follow the cut check, whose verdict it overrides; the run stays in the dump
            // under the kind "covered".
            if (covered) {
                placed.fits = true;
                placed.why.clear();
            }
            add(*widget, index, covered ? QStringLiteral("covered") : QStringLiteral("painted"),
                placed, visible, widget->isEnabled());
        }
    }

    // Whether a shown widget stacked above `widget`, or above one of its ancestors, lies over
    // `point` (window coordinates). Judged from geometry and stacking alone: a cover that lets
    // the mouse through (a fade, a scrim) hides the text below it as well.
    static bool coveredAt(const QWidget& widget, const QPoint& point) {
        const QWidget& window = *widget.window();
        // Climbing level by level finds a cover that is no sibling of the widget itself, such as
        // an overlay beside the page that holds a label. For the window's own text the loop does
        // not run, so that text does not count as covered.
        for (const QWidget* at = &widget; at != &window; at = at->parentWidget()) {
            // Children are listed bottom first: the ones after `at` are stacked above it.
            const QObjectList& siblings = at->parentWidget()->children();
            for (qsizetype i = siblings.indexOf(at) + 1; i < siblings.size(); ++i) {
                // The child list also holds layouts and other plain objects, for which the cast
                // gives null, and dialogs, which float apart from this window's stacking.
                const auto* sibling = qobject_cast<const QWidget*>(siblings.at(i));
                if (sibling != nullptr && !sibling->isWindow() && sibling->isVisible() &&
                    QRect(sibling->mapTo(&window, QPoint(0, 0)), sibling->size()).contains(point)) {
                    return true;
                }
            }
        }
        return false;
    }

    // Why the run's ink is cut by its clip, or nothing. Text scrolled out of a scroll area's
    // viewport is not cut, nor text a field scrolls sideways.
    static QString cutOf(const PaintedText& painted, const QWidget& widget) {
        // One pixel of tolerance in window coordinates: with a clip ending at 100, ink up to 101
        // passes and ink to 101.5 is cut.
        constexpr double kSlack = 1.0;
        const QRectF& ink = painted.ink;
        const QRectF& clip = painted.clip;
        const QWidget& window = *widget.window();
        // Sideways cuts are judged first, so a run cut both ways is reported with its x range.
        if ((ink.left() < clip.left() - kSlack || ink.right() > clip.right() + kSlack) &&
            !scrollsSideways(widget)) {
            return QStringLiteral("painted text from x %1 to %2 cut by its clip from %3 to %4")
                .arg(ink.left())
                .arg(ink.right())
                .arg(clip.left())
                .arg(clip.right());
        }
        const bool cutAbove = ink.top() < clip.top() - kSlack;
        const bool cutBelow = ink.bottom() > clip.bottom() + kSlack;
        if (!cutAbove && !cutBelow) {
            return {};
        }
        // Looks for a scroll area whose viewport edge is the edge that cuts the run. With a
        // viewport and a clip both ending at y 70, ink down to 78 is merely scrolled out. If the
        // clip ended at y 40 instead, something other than that viewport would be cutting the
        // text, and it is reported.
        for (const QWidget* at = &widget; at != nullptr && !at->isWindow();
             at = at->parentWidget()) {
            const auto* area = qobject_cast<const QAbstractScrollArea*>(at);
            if (area == nullptr) {
                continue;
            }
            // Mapped to window coordinates because the clip is given in those.
            const QRectF viewport(area->viewport()->mapTo(&window, QPoint(0, 0)),
                                  area->viewport()->size());
            if ((cutAbove && std::abs(clip.top() - viewport.top()) <= kSlack) ||
                (cutBelow && std::abs(clip.bottom() - viewport.bottom()) <= kSlack)) {
                return {};
            }
        }
        return QStringLiteral("painted text from y %1 to %2 cut by its clip from %3 to %4")
            .arg(ink.top())
            .arg(ink.bottom())
            .arg(clip.top())
            .arg(clip.bottom());
    }

    static bool scrollsSideways(const QWidget& widget) {
        // The ancestors count too, since text in an edit is painted on its viewport, a child of
        // the edit.
        for (const QWidget* at = &widget; at != nullptr && !at->isWindow();
             at = at->parentWidget()) {
            if (qobject_cast<const QLineEdit*>(at) || qobject_cast<const QTextEdit*>(at) ||
                qobject_cast<const QPlainTextEdit*>(at) ||
                qobject_cast<const QAbstractSpinBox*>(at)) {
                return true;
            }
            const auto* area = qobject_cast<const QAbstractScrollArea*>(at);
            // A scroll area excuses a sideways cut only while its horizontal bar is showing;
            // without the bar the text counts as cut.
            if (area != nullptr && area->horizontalScrollBar()->isVisible()) {
                return true;
            }
        }
        return false;
    }

    // The one way into `items`. Both `placed.textRect` and `visible` must be in the coordinates of
    // `widget`, which is also the widget whose class and path are reported.
    void add(const QWidget& widget, int window, const QString& kind, const TextPlacement& placed,
             const QRect& visible, bool enabled) {
        // Callers rely on this filter: they pass in intersections that may be empty, such as those
        // of tabs or rows scrolled out of sight.
        if (placed.text.trimmed().isEmpty() || visible.isEmpty()) {
            return;
        }
        items.append(QJsonObject{
            {QStringLiteral("window"), window},
            {QStringLiteral("class"), QString::fromLatin1(widget.metaObject()->className())},
            {QStringLiteral("path"), pathOf(widget)},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("text"), placed.text},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("rect"), rectJson(globalRect(widget, placed.textRect))},
            {QStringLiteral("visible"), rectJson(globalRect(widget, visible))},
            {QStringLiteral("wrap"), placed.wrap},
            {QStringLiteral("elides"), placed.elides},
            {QStringLiteral("fits"), placed.fits},
            {QStringLiteral("why"), placed.why}});
    }

    void addWidget(const QWidget& widget, int window) {
        if (!widget.isVisible()) {
            return;
        }
        // A shown widget may still have nothing on screen, for instance when it is scrolled out of
        // its parent's viewport.
        const QRect visible = widget.visibleRegion().boundingRect();
        if (visible.isEmpty()) {
            return;
        }
        const bool enabled = widget.isEnabled();
        // Classes not named here add nothing themselves, but their child widgets are visited in
        // their own right: a spin box is reported through its inner line edit, and an editable
        // combo box as both "combo" and "line-edit". Text a custom widget draws reaches the dump
        // through addPainted.
        if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
            add(widget, window, QStringLiteral("label"), TextFit::ofLabel(*label), visible,
                enabled);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
            add(widget, window, QStringLiteral("button"), TextFit::ofButton(*button), visible,
                enabled);
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
            // Mirrors the choice of text in TextFit::ofLineEdit, so the kind matches the text
            // reported.
            const bool placeholder =
                edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal;
            add(widget, window,
                placeholder ? QStringLiteral("placeholder") : QStringLiteral("line-edit"),
                TextFit::ofLineEdit(*edit), visible, enabled);
        } else if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
            add(widget, window, QStringLiteral("combo"), TextFit::ofComboBox(*combo), visible,
                enabled);
        } else if (const auto* menu = qobject_cast<const QMenu*>(&widget)) {
            addMenu(*menu, window, visible);
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(&widget)) {
            addTabs(*tabs, window, visible);
        } else if (const auto* view = qobject_cast<const QAbstractItemView*>(&widget)) {
            addRows(*view, window);
        } else if (const auto* text = qobject_cast<const QTextEdit*>(&widget)) {
            addDocument(widget, window, text->toPlainText(), text->placeholderText(),
                        *text->viewport());
        } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&widget)) {
            addDocument(widget, window, plain->toPlainText(), plain->placeholderText(),
                        *plain->viewport());
        }
    }

    void addMenu(const QMenu& menu, int window, const QRect& visible) {
        const auto actions = menu.actions();
        for (const QAction* action : actions) {
            if (!action->isVisible() || action->isSeparator()) {
                continue;
            }
            TextPlacement placed;
            // Whatever follows a tab in an action's text is its shortcut column: "&Open\tCtrl+O"
            // is reported as "Open". No fit is measured for menu rows, so `fits` keeps its default
            // of true.
            placed.text =
                TextFit::withoutMnemonics(action->text().section(QLatin1Char('\t'), 0, 0));
            // actionGeometry() takes a non-const pointer though it only reads the action's place.
            placed.textRect = menu.actionGeometry(const_cast<QAction*>(action));
            add(menu, window, QStringLiteral("menu-item"), placed,
                visible.intersected(placed.textRect), action->isEnabled());
        }
    }

    void addTabs(const QTabBar& tabs, int window, const QRect& visible) {
        for (int i = 0; i < tabs.count(); ++i) {
            TextPlacement placed;
            placed.text = TextFit::withoutMnemonics(tabs.tabText(i));
            placed.textRect = tabs.tabRect(i);
            // A tab scrolled out of the bar has an empty intersection and is dropped by add.
            add(tabs, window, QStringLiteral("tab"), placed, visible.intersected(placed.textRect),
                tabs.isTabEnabled(i) && tabs.isEnabled());
        }
    }

    void addRows(const QAbstractItemView& view, int window) {
        const QAbstractItemModel* model = view.model();
        const QWidget& viewport = *view.viewport();
        if (model == nullptr || !viewport.isVisible()) {
            return;
        }
        // visualRect() answers in viewport coordinates, so the viewport, not the view, is the
        // widget handed to add, and its visible region is the one to intersect with.
        const QRect shown = viewport.visibleRegion().boundingRect();
        const int rows = std::min(model->rowCount(view.rootIndex()), kMaxItemRows);
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < model->columnCount(view.rootIndex()); ++column) {
                const QModelIndex index = model->index(row, column, view.rootIndex());
                TextPlacement placed;
                placed.text = index.data(Qt::DisplayRole).toString();
                // Rows outside the viewport get a rectangle that does not meet `shown`, so only
                // those on screen survive add.
                placed.textRect = view.visualRect(index);
                add(viewport, window, QStringLiteral("item"), placed,
                    shown.intersected(placed.textRect),
                    view.isEnabled() && (model->flags(index) & Qt::ItemIsEnabled));
            }
        }
    }

    void addDocument(const QWidget& widget, int window, const QString& text,
                     const QString& placeholder, const QWidget& viewport) {
        if (!viewport.isVisible()) {
            return;
        }
        TextPlacement placed;
        placed.text = text.isEmpty() ? placeholder : text;
        // The rectangle is the whole viewport and the text the whole document, including what is
        // scrolled out of sight; neither is narrowed to the lines showing.
        placed.textRect = viewport.rect();
        placed.wrap = true;
        add(viewport, window,
            text.isEmpty() ? QStringLiteral("placeholder") : QStringLiteral("document"), placed,
            viewport.visibleRegion().boundingRect(), widget.isEnabled());
    }
};

} // namespace

// Reads live widgets, so it must run on the GUI thread.
QByteArray VisibleTextDump::json() {
    Collector collector;
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows) {
        // A minimized window still counts as visible to Qt, so it needs its own test.
        if (window->isVisible() && !window->isMinimized() && window->windowType() != Qt::Desktop) {
            collector.addWindow(*window);
        }
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("windows"), collector.windows},
                                     {QStringLiteral("items"), collector.items}})
        .toJson(QJsonDocument::Compact);
}
