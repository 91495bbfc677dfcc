#pragma once

#include "app/design_system/IconFont.h"
#include "app/widgets/LoadingType.h"

#include <QColor>
#include <QWidget>

class LoadingIndicator;
class QLabel;
class QVariantAnimation;

// A loading indicator of one of seven kinds above a message line. Its rotation (2 s) and
// pulse (1.2 s there and back) run from when it is first shown until it goes away.
class LoadingStateWidget : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString message;
        LoadingType type = LoadingType::circular;
        bool compact = false;
        IconGlyph icon = AppIcons::robot;
        QColor color;
        int itemCount = 3;
    };

    explicit LoadingStateWidget(Options options, QWidget* parent = nullptr);

    const QString& message() const { return m_options.message; }
    LoadingType type() const { return m_options.type; }
    void setMessage(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Options m_options;
    LoadingIndicator* m_indicator = nullptr;
    QLabel* m_messageLabel = nullptr;
    QVariantAnimation* m_rotation = nullptr;
    QVariantAnimation* m_pulse = nullptr;
};
