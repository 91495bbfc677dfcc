#pragma once

#include "app/models/LocalDataCleanupResult.h"

#include <QCoroTask>

#include <functional>
#include <stdexcept>

// The clean-up after a final account deletion did not finish; `retry` runs it again.
class LocalDataCleanupException : public std::runtime_error {
public:
    using Retry = std::function<QCoro::Task<LocalDataCleanupResult>()>;

    explicit LocalDataCleanupException(Retry retry)
        : std::runtime_error("Local data cleanup is incomplete")
        , retry(std::move(retry)) {}

    Retry retry;
};
