#include "app/widgets/ModalOverlay.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The main window is set up with a see-through background; a card over it must still hide
// the page below.
TEST(ModalOverlayTest, TheCardIsOpaqueOverASeeThroughWindow) {
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255, 0));
    window.setPalette(palette);
    window.resize(600, 400);
    auto* overlay = new ModalOverlay(&window, true, 300);
    overlay->content()->addSpacing(200);
    window.show();
    overlay->open();

    const QImage picture = window.grab().toImage();
    const QRect card = overlay->card()->geometry().translated(overlay->pos());
    const QColor inside = picture.pixelColor(card.center());
    const QColor expected = QApplication::palette().color(QPalette::Window);
    EXPECT_EQ(inside.alpha(), 255);
    EXPECT_EQ(inside.rgb(), expected.rgb());
    EXPECT_NE(picture.pixelColor(5, 5).rgb(), expected.rgb()) << "the barrier is dimmed";
}

} // namespace
