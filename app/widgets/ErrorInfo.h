#pragma once

#include "app/design_system/IconFont.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>

// The kinds of error the error box tells apart.
enum class ErrorCategory { network, authentication, textRequirements, service, other };

// One button of the error box.
struct ErrorAction {
    QString label;
    IconGlyph icon;
    std::function<void()> onPressed;
    bool primary = true;
};

// What the error box shows for one error text.
struct ErrorInfo {
    ErrorCategory category = ErrorCategory::other;
    QString title;
    QString message;
    IconGlyph icon;
    QColor iconColor;
    QColor textColor;
    QColor backgroundColor;
    QColor borderColor;
    QList<ErrorAction> actions;
};
