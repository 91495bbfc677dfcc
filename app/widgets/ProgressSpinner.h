#pragma once

#include <QWidget>

class LoadingIndicator;
class QVariantAnimation;

// A small indeterminate spinning ring (20 or 32 wide) in the accent colour; it turns only
// while shown.
class ProgressSpinner : public QWidget {
    Q_OBJECT

public:
    explicit ProgressSpinner(bool compact = true, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    LoadingIndicator* m_indicator;
    QVariantAnimation* m_rotation;
};
