#include "app/widgets/captions/CaptionLabelLine.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

CaptionLabelLine::CaptionLabelLine(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CaptionLabelLine::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    setToolTip(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void CaptionLabelLine::setLineHeight(double height) {
    const int whole = std::isfinite(height) ? std::max(1, static_cast<int>(std::ceil(height))) : 1;
    if (whole == m_lineHeight) {
        return;
    }
    m_lineHeight = whole;
    updateGeometry();
    update();
}

QString CaptionLabelLine::shownText() const {
    return QFontMetricsF(font()).elidedText(m_text, Qt::ElideRight, std::max(0, width()));
}

QSize CaptionLabelLine::sizeHint() const {
    const double advance = QFontMetricsF(font()).horizontalAdvance(m_text);
    return {static_cast<int>(std::ceil(advance)), m_lineHeight};
}

QSize CaptionLabelLine::minimumSizeHint() const {
    return {0, m_lineHeight};
}

double CaptionLabelLine::baseline(const QString& shown) const {
    const QFontMetricsF metrics(font());
    // The font's ascent and descent centred in the line, as a line height lays out text.
    double y = (height() - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
    // A fallback font's glyphs can reach past the primary font's box: they are moved back
    // inside the line, the top kept first when the ink is taller than the line.
    const QRectF ink = metrics.tightBoundingRect(shown);
    if (y + ink.bottom() > height()) {
        y = height() - ink.bottom();
    }
    if (y + ink.top() < 0) {
        y = -ink.top();
    }
    return y;
}

void CaptionLabelLine::paintEvent(QPaintEvent*) {
    const QString shown = shownText();
    if (shown.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QPointF(0, baseline(shown)), shown);
}
