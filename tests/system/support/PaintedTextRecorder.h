#pragma once

#include <QPaintDevice>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

class QWidget;

// One run of text as a widget paints it, in the window's coordinates: the box from its baseline
// by its advance, ascent and descent, the box its glyphs' ink covers, and the clip it was painted
// under (empty when none).
struct PaintedText {
    QString text;
    QRectF box;
    QRectF ink;
    QRectF clip;
};

// Renders a window onto a device that draws nothing and keeps every run of text painted, so
// that text a widget paints itself is seen as well as that of labels and buttons.
class PaintedTextRecorder : public QPaintDevice {
public:
    explicit PaintedTextRecorder(const QWidget& window);
    ~PaintedTextRecorder() override;

    std::vector<PaintedText> record();

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;

    const QWidget& m_window;
    std::unique_ptr<Engine> m_engine;
};
