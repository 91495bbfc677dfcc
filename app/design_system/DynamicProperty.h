#pragma once

#include <QVariant>

class QObject;

// Reads a property set with QObject::setProperty on an object that declares no property of
// that name. QObject::property first compares the name with every property the class and
// its bases declare (about sixty for a widget); the walks up the widget tree that look for
// the theme or the text scale on every layout and paint paid that for each ancestor.
class DynamicProperty {
public:
    // The value, or an invalid QVariant when the object holds none under `name`.
    static QVariant of(const QObject* object, const char* name);
};
