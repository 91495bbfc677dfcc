#pragma once

#include "app/widgets/WrappingText.h"

struct SessionPanelState;

// The selectable, copyable text of the failure shown (key "transcription-start-failure"),
// announced when it changes. Hidden when there is no failure. Its code and time wrap inside
// the width shown, however narrow.
class StartFailureFeedback : public WrappingText {
    Q_OBJECT

public:
    explicit StartFailureFeedback(QWidget* parent = nullptr);

    void present(const SessionPanelState& state, bool chinese);
};
