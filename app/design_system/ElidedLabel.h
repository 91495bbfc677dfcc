#pragma once

#include <QLabel>

// A one-line plain-text label that, given less width than its text needs, ends the text with
// an ellipsis instead of cutting it. `text()` keeps the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text as painted at the label's present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
