#include "app/screens/home/live/LiveTranscriptionView.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/screens/home/live/LiveCaptionReader.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>

namespace {

// Where the session panel stands until it is given.
class EmptySessionPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const OrvantaTokens tokens = OrvantaTokens::of(this);
        QPainter painter(this);
        painter.fillRect(rect(), tokens.sidebar);
        painter.fillRect(QRect(width() - 1, 0, 1, height()), tokens.divider);
    }
};

} // namespace

LiveTranscriptionView::LiveTranscriptionView(QWidget* parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_content(new QWidget)
    , m_row(new QHBoxLayout(m_content))
    , m_reader(new LiveCaptionReader) {
    setObjectName(QStringLiteral("workspace-transcription"));
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_row->addWidget(m_reader, 1);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_content);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    setConfigurationPanel(new EmptySessionPanel);
}

int LiveTranscriptionView::panelWidthFor(int windowWidth) {
    return windowWidth >= 1100 ? 248 : 240;
}

void LiveTranscriptionView::setConfigurationPanel(QWidget* panel) {
    // m_panel is a QPointer, so a panel destroyed elsewhere reads as null here. The old one leaves
    // the row at once, while deleteLater() puts off its destruction until the event loop runs.
    if (m_panel) {
        m_row->removeWidget(m_panel);
        m_panel->deleteLater();
    }
    m_panel = panel;
    panel->setObjectName(QStringLiteral("workspace-configuration"));
    m_row->insertWidget(0, panel);
    applyWidths();
}

void LiveTranscriptionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidths();
}

void LiveTranscriptionView::applyWidths() {
    // The top-level window's width decides, not the section's own. At 1100 the row needs at least
    // 248 + 240 = 488 pixels, at 1099 only 480; below that the scroll area stops shrinking it.
    const int panel = panelWidthFor(window()->width());
    if (m_panel) {
        m_panel->setFixedWidth(panel);
    }
    m_content->setMinimumWidth(panel + kReaderMinimumWidth);
}
