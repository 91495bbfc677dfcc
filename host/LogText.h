#pragma once

#include <QString>

namespace host {

// "true"/"false" for log lines and failure details.
inline QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace host
