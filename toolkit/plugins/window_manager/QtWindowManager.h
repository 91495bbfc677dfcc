#pragma once

#include "toolkit/plugins/window_manager/WindowManager.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace toolkit {

// The window manager over a top-level QWidget. It watches the window's events to tell its
// listeners; it never consumes them, so the window's own close handling still decides.
class QtWindowManager final : public QObject, public WindowManager {
    Q_OBJECT
public:
    explicit QtWindowManager(QWidget* window, QObject* parent = nullptr);
    ~QtWindowManager() override;

    QCoro::Task<void> ensureInitialized() override;
    QCoro::Task<void> waitUntilReadyToShow(WindowOptions options,
                                           std::function<QCoro::Task<void>()> ready) override;

    void addListener(WindowListener* listener) override;
    void removeListener(WindowListener* listener) override;

    QRect bounds() const override;
    void setBounds(const QRect& bounds) override;
    QSize size() const override;
    void setSize(const QSize& size) override;
    QPoint position() const override;
    void setPosition(const QPoint& position) override;
    void center() override;
    void setMinimumSize(const QSize& size) override;

    void show() override;
    void hide() override;
    bool isVisible() const override;
    void focus() override;
    bool isFocused() const override;

    void setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) override;
    void setAsFrameless() override;
    void setBackgroundColor(const QColor& color) override;
    void setSkipTaskbar(bool skip) override;

    bool isFullScreen() const override;
    void setFullScreen(bool fullScreen) override;
    bool isMaximized() const override;
    void maximize() override;
    void unmaximize() override;
    bool isMinimized() const override;
    void minimize() override;
    void restore() override;

    bool isAlwaysOnTop() const override;
    void setAlwaysOnTop(bool onTop) override;
    bool hasShadow() const override;
    void setHasShadow(bool shadow) override;
    bool isResizable() const override;
    void setResizable(bool resizable) override;

    void startDragging() override;

    // Where `frameSize` lands when centred on `workArea`; a window larger than the work area
    // keeps its top-left corner inside it, so the title bar stays reachable.
    static QPoint centeredPosition(const QRect& workArea, const QSize& frameSize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window() const;
    void setFlag(Qt::WindowType flag, bool on);
    void applyOptions(const WindowOptions& options);
    void notify(WindowEvent event);
    void notifyStateChange(Qt::WindowStates before, Qt::WindowStates after);

    QPointer<QWidget> m_window;
    std::vector<WindowListener*> m_listeners;
    QSize m_minimumSize;
    bool m_resizable = true;
};

} // namespace toolkit
