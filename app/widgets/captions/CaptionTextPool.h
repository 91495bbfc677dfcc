#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class CaptionText;

// Text widgets let go by rows that left the view, kept for the rows that come near it: making
// a text widget costs far more than moving one to another row.
class CaptionTextPool {
public:
    // Kept widgets wait, hidden, as children of `holder`.
    explicit CaptionTextPool(QWidget* holder);

    // A kept widget moved to `parent`, or a new one.
    CaptionText* take(QWidget* parent);
    void giveBack(CaptionText* text);

private:
    QPointer<QWidget> m_holder;
    std::vector<QPointer<CaptionText>> m_kept;
};
