#pragma once

#include <QCborValue>
#include <QString>

namespace toolkit {

// One call on a method channel: the method's name and its arguments (null when none).
struct MethodCall {
    QString method;
    QCborValue arguments;
};

} // namespace toolkit
