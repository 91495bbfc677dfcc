#pragma once

#include <QPlainTextEdit>

// A summary's text field: at least three lines high and growing with its text.
class SummaryEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit SummaryEditor(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int heightForText() const;
};
