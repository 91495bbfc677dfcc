#pragma once

#include <QColor>
#include <QString>

// A colour as style sheets take it: "rgba(r, g, b, a)" with the alpha to three places.
QString cssColour(const QColor& colour);
