#pragma once

#include <QLabel>

struct SessionPanelState;

// The selectable, copyable text of the failure shown (key "transcription-start-failure"),
// announced when it changes. Hidden when there is no failure.
class StartFailureFeedback : public QLabel {
    Q_OBJECT

public:
    explicit StartFailureFeedback(QWidget* parent = nullptr);

    void present(const SessionPanelState& state, bool chinese);
};
