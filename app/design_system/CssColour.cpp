/*
 * Formats a colour as an rgba() string: opaque red becomes "rgba(255, 0, 0, 1.000)".
 */
#include "app/design_system/CssColour.h"

QString cssColour(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(colour.alphaF(), 'f', 3));
}
