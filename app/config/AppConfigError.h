#pragma once

#include <QString>

#include <stdexcept>

// A service or web origin from the build or the environment that cannot be used.
class AppConfigError : public std::runtime_error {
public:
    explicit AppConfigError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};
