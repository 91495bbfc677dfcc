/*
 * Replaces the native main window and the display for tests of floating caption mode. Setters
 * write public fields and getters read them back, so a test can prepare a state, such as full
 * screen, and later inspect what the code under test did. Moves, resizes, show() and mode changes
 * also append a name to `calls`, from which tests read their order; the other operations leave no
 * entry. FakeDisplays supplies the work area that window positions are computed from.
 */
#pragma once

#include "toolkit/plugins/window_manager/DisplayInformation.h"
#include "toolkit/plugins/window_manager/WindowManager.h"

#include <QStringList>

namespace workspacetest {

// A main window that records every operation in order. Mode changes (full screen, maximised)
// take effect at once unless `stuckModes` holds them back, as a window manager that ignores
// them would; a resize by the user is `userResize`.
class FakeWindowManager : public toolkit::WindowManager {
public:
    QCoro::Task<void> ensureInitialized() override { co_return; }
    // The options are ignored, and the task ends only after the callback's own task has finished.
    QCoro::Task<void> waitUntilReadyToShow(toolkit::WindowOptions,
                                           std::function<QCoro::Task<void>()> ready) override {
        co_await ready();
    }
    void addListener(toolkit::WindowListener*) override {}
    void removeListener(toolkit::WindowListener*) override {}

    QRect bounds() const override { return geometry; }
    void setBounds(const QRect& value) override {
        log(QStringLiteral("bounds"));
        geometry = value;
    }
    QSize size() const override { return geometry.size(); }
    void setSize(const QSize& value) override {
        log(QStringLiteral("size"));
        geometry.setSize(value);
    }
    QPoint position() const override { return geometry.topLeft(); }
    void setPosition(const QPoint& value) override {
        log(QStringLiteral("position"));
        geometry.moveTopLeft(value);
    }
    void center() override {}
    // As a real window does, one smaller than its new minimum grows from its top-left corner.
    void setMinimumSize(const QSize& value) override {
        // expandedTo() takes the larger value of each dimension: a 720x192 window given a minimum
        // of 360x260 becomes 720x260. The growth is not logged, and later setBounds() or setSize()
        // calls are not held to the minimum.
        minimum = value;
        geometry.setSize(geometry.size().expandedTo(value));
    }
    void show() override { log(QStringLiteral("show")); }
    void hide() override {}
    bool isVisible() const override { return true; }
    void focus() override {}
    bool isFocused() const override { return true; }
    // The style is ignored; only the buttons count. Asking for a title bar with buttons therefore
    // also undoes an earlier setAsFrameless().
    void setTitleBarStyle(toolkit::TitleBarStyle, bool buttons) override { frameless = !buttons; }
    void setAsFrameless() override { frameless = true; }
    void setBackgroundColor(const QColor&) override {}
    void setSkipTaskbar(bool) override {}
    bool isFullScreen() const override { return fullScreen; }
    void setFullScreen(bool value) override {
        // Logged before `stuckModes` is looked at, so a request that has no effect still shows in
        // `calls`. maximize() and unmaximize() do the same.
        log(value ? QStringLiteral("enterFullScreen") : QStringLiteral("leaveFullScreen"));
        if (!stuckModes) {
            fullScreen = value;
        }
    }
    bool isMaximized() const override { return maximized; }
    void maximize() override {
        log(QStringLiteral("maximize"));
        if (!stuckModes) {
            maximized = true;
        }
    }
    void unmaximize() override {
        log(QStringLiteral("unmaximize"));
        if (!stuckModes) {
            maximized = false;
        }
    }
    bool isMinimized() const override { return false; }
    void minimize() override {}
    void restore() override {}
    bool isAlwaysOnTop() const override { return onTop; }
    void setAlwaysOnTop(bool value) override { onTop = value; }
    bool hasShadow() const override { return shadow; }
    void setHasShadow(bool value) override { shadow = value; }
    bool isResizable() const override { return resizable; }
    void setResizable(bool value) override { resizable = value; }
    void startDragging() override {}

    // Leaves no entry, so `calls` holds only what the code under test asked for.
    void userResize(QSize value) { geometry.setSize(value); }

    QRect geometry{200, 100, 900, 680};
    QSize minimum;
    bool fullScreen = false;
    bool maximized = false;
    bool onTop = false;
    bool shadow = true;
    bool resizable = true;
    bool frameless = false;
    bool stuckModes = false;
    QStringList calls;

private:
    void log(const QString& call) { calls.append(call); }
};

// One display whose visible part is `area`.
class FakeDisplays : public toolkit::DisplayInformation {
public:
    explicit FakeDisplays(QRect area) { setArea(area); }
    void setArea(QRect area) {
        // The whole display is 40 pixels taller than its visible part: an area of 1440x900 gives a
        // display of 1440x940. Code that measured with the wrong one of the two would get
        // different numbers.
        display.size = area.size() + QSize(0, 40);
        display.visiblePosition = area.topLeft();
        display.visibleSize = area.size();
    }
    // Displays are handed out as copies, so a caller must ask again to see a later setArea().
    std::vector<toolkit::Display> allDisplays() const override { return {display}; }
    toolkit::Display primaryDisplay() const override { return display; }
    toolkit::Display display;
};

} // namespace workspacetest
