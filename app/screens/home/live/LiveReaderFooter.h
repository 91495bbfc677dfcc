#pragma once

#include <QWidget>

#include <cstddef>

class QLabel;
struct LiveSessionState;

// The foot of the live reader: the length of the last session and the row count on the left,
// the save state on the right.
class LiveReaderFooter : public QWidget {
    Q_OBJECT

public:
    explicit LiveReaderFooter(QWidget* parent = nullptr);

    void present(const LiveSessionState& state, std::size_t shown, std::size_t total, bool chinese,
                 bool largeText);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_clock;
    QLabel* m_elapsed;
    QLabel* m_separator;
    QLabel* m_count;
    QLabel* m_saveIcon;
    QLabel* m_saveText;
};
