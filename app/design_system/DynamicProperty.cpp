#include "app/design_system/DynamicProperty.h"

#include <QByteArray>
#include <QList>
#include <QObject>

QVariant DynamicProperty::of(const QObject* object, const char* name) {
    if (!object) {
        return {};
    }
    // Most objects hold no dynamic property at all: an empty list, nothing to compare.
    const QList<QByteArray> names = object->dynamicPropertyNames();
    for (const QByteArray& held : names) {
        if (held == name) {
            return object->property(name);
        }
    }
    return {};
}
