#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <vector>

namespace toolkit {

// One display, in logical pixels. The visible part leaves out panels and docks.
struct Display {
    QString id;
    QString name;
    QSize size;
    QPoint visiblePosition;
    QSize visibleSize;
    double scaleFactor = 1.0;
};

class DisplayInformation {
public:
    virtual ~DisplayInformation() = default;
    virtual std::vector<Display> allDisplays() const = 0;
    // Throws StateError when there is no display at all.
    virtual Display primaryDisplay() const = 0;
};

} // namespace toolkit
