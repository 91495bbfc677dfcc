#pragma once

#include "toolkit/async/SharedFuture.h"

#include <QWidget>

class QFrame;
class QVBoxLayout;

// A modal route drawn over a whole window: a dimmed barrier that takes every click, and a
// centred card holding the content. A dismissible route closes on a click on the barrier
// and on Escape; a non-dismissible one ignores both and closes only when its content says
// so. The window owns the overlay; it deletes itself once closed.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    ModalOverlay(QWidget* window, bool dismissible, int cardWidth);
    // A route that goes away with its window counts as dismissed, so whoever awaits it ends.
    ~ModalOverlay() override;

    QVBoxLayout* content() const { return m_content; }
    QFrame* card() const { return m_card; }
    bool isDismissible() const { return m_dismissible; }

    // Shows the route and gives its focus to the card.
    void open();
    // Closes with `result` (0 when dismissed); later calls do nothing.
    void finish(int result);
    // Completes with the result once closed.
    toolkit::SharedFuture<int> closed() const { return m_closed.future(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dismissible;
    QFrame* m_card = nullptr;
    QVBoxLayout* m_content = nullptr;
    toolkit::Promise<int> m_closed;
    bool m_finished = false;
};
