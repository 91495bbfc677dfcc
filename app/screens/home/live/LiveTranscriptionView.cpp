#include "app/screens/home/live/LiveTranscriptionView.h"

#include "app/screens/home/live/LiveCaptionReader.h"
#include "app/screens/home/session/SessionConfigurationPanel.h"

#include <QHBoxLayout>
#include <QScrollArea>

LiveTranscriptionView::LiveTranscriptionView(QWidget* parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_content(new QWidget)
    , m_row(new QHBoxLayout(m_content))
    , m_panel(new SessionConfigurationPanel)
    , m_reader(new LiveCaptionReader) {
    setObjectName(QStringLiteral("workspace-transcription"));
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_row->addWidget(m_panel);
    m_row->addWidget(m_reader, 1);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_content);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    applyWidths();
}

int LiveTranscriptionView::panelWidthFor(int windowWidth) {
    return windowWidth >= 1100 ? 248 : 240;
}

void LiveTranscriptionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidths();
}

void LiveTranscriptionView::applyWidths() {
    const int panel = panelWidthFor(window()->width());
    m_panel->setFixedWidth(panel);
    m_content->setMinimumWidth(panel + kReaderMinimumWidth);
}
