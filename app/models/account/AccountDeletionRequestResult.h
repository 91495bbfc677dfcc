#pragma once

#include "app/core/time/Iso8601.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

// A deletion request as the service describes it; a malformed reply fails with
// toolkit::FormatError.
struct AccountDeletionRequestResult {
    QString status;
    std::optional<Instant> scheduledDisableAt; // none when absent or not a string
    std::optional<Instant> recoverableUntil;

    // Also needs "request_id" (a string) and a known "mode"; neither is kept.
    static AccountDeletionRequestResult fromJson(const nlohmann::json& reply);
};
