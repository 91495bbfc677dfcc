#pragma once

#include <QPointer>
#include <QWidget>

class LiveCaptionReader;
class QHBoxLayout;
class QScrollArea;

// The live captions section: the session panel on the left (248 pixels in a window at least
// 1100 wide, else 240) and the live reader filling the rest. A section narrower than the panel
// and 240 pixels of reader scrolls sideways instead of squeezing them.
class LiveTranscriptionView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kReaderMinimumWidth = 240;

    explicit LiveTranscriptionView(QWidget* parent = nullptr);

    static int panelWidthFor(int windowWidth);
    LiveCaptionReader* reader() const { return m_reader; }
    // The session panel; the view takes it over and drops the one before.
    void setConfigurationPanel(QWidget* panel);
    QWidget* configurationPanel() const { return m_panel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyWidths();

    QScrollArea* m_scroll;
    QWidget* m_content;
    QHBoxLayout* m_row;
    QPointer<QWidget> m_panel;
    LiveCaptionReader* m_reader;
};
