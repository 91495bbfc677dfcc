#include "tests/system/support/PaintedTextRecorder.h"

#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <climits>

class PaintedTextRecorder::Engine : public QPaintEngine {
public:
    Engine()
        : QPaintEngine(QPaintEngine::AllFeatures) {}

    std::vector<PaintedText> texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF& position, const QTextItem& item) override {
        const QString text = item.text();
        if (text.trimmed().isEmpty()) {
            return;
        }
        const QTransform transform = painter()->deviceTransform();
        const QRectF box(position.x(), position.y() - item.ascent(), item.width(),
                         item.ascent() + item.descent());
        // The painting widget's own bounds (the system clip while it paints), narrowed by any
        // clip it sets itself.
        QRectF clip = systemClip().boundingRect();
        if (painter()->hasClipping()) {
            const QRectF own = transform.mapRect(painter()->clipBoundingRect());
            clip = clip.isEmpty() ? own : clip.intersected(own);
        }
        const QRectF ink = QFontMetricsF(item.font()).tightBoundingRect(text).translated(position);
        // A painter redirected onto this device still names the widget it was opened on.
        const auto* widget = dynamic_cast<const QWidget*>(painter()->device());
        texts.push_back(
            PaintedText{text, widget, transform.mapRect(box), transform.mapRect(ink), clip});
    }

    // Everything but text is left undrawn.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
};

PaintedTextRecorder::PaintedTextRecorder(const QWidget& window)
    : m_window(window)
    , m_engine(std::make_unique<Engine>()) {}

PaintedTextRecorder::~PaintedTextRecorder() = default;

std::vector<PaintedText> PaintedTextRecorder::record() {
    m_engine->texts.clear();
    // A widget with a graphics effect (a fade, a shadow) is drawn into a pixmap first, which
    // this device would see as a picture only: its effect is left out while recording, so its
    // text is seen as that of any other widget. The screenshot still shows the effect.
    QList<QGraphicsEffect*> effects;
    const auto widgets = m_window.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        QGraphicsEffect* effect = widget->graphicsEffect();
        if (effect != nullptr && effect->isEnabled()) {
            effect->setEnabled(false);
            effects.append(effect);
        }
    }
    const_cast<QWidget&>(m_window).render(this, QPoint(), QRegion(), QWidget::DrawChildren);
    for (QGraphicsEffect* effect : effects) {
        effect->setEnabled(true);
    }
    return std::move(m_engine->texts);
}

QPaintEngine* PaintedTextRecorder::paintEngine() const {
    return m_engine.get();
}

int PaintedTextRecorder::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth:
        return m_window.width();
    case PdmHeight:
        return m_window.height();
    case PdmWidthMM:
        return m_window.widthMM();
    case PdmHeightMM:
        return m_window.heightMM();
    case PdmDpiX:
    case PdmPhysicalDpiX:
        return m_window.logicalDpiX();
    case PdmDpiY:
    case PdmPhysicalDpiY:
        return m_window.logicalDpiY();
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    case PdmDepth:
        return 32;
    case PdmNumColors:
        return INT_MAX;
    }
    return 0;
}
