#pragma once

#include <QPixmap>
#include <QWidget>

// Covers a window during a theme change with a picture of it in the old theme fading into a
// picture of it in the new one. It lets the mouse through, and being opaque it spares the
// widgets below a repaint on every frame.
class ThemeFadeOverlay : public QWidget {
    Q_OBJECT

public:
    ThemeFadeOverlay(QWidget& window, QPixmap from, QPixmap to);

    // 0 shows the old picture, 1 the new one.
    void setProgress(double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_from;
    QPixmap m_to;
    double m_progress = 0.0;
};
