#pragma once

#include <QString>

// A random (version 4) UUID from the system's secure random source, in lower-case 8-4-4-4-12
// form.
QString randomUuidV4();
