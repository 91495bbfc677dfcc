#pragma once

#include "app/models/VersionCheckResponse.h"

#include <QDateTime>

#include <optional>

enum class VersionCheckStatus { idle, checking, success, error };

// Where the version check stands. A later check replaces the response; a failed one keeps it.
struct VersionCheckState {
    VersionCheckStatus status = VersionCheckStatus::idle;
    std::optional<VersionCheckResponse> response;
    std::optional<QString> error;
    std::optional<QDateTime> lastChecked; // local time of the last successful check

    // The fields a copy replaces; the others keep their values.
    struct Changes {
        std::optional<std::optional<VersionCheckResponse>> response;
        std::optional<std::optional<QString>> error;
        std::optional<std::optional<QDateTime>> lastChecked;

        Changes& withResponse(std::optional<VersionCheckResponse> value) {
            response = std::move(value);
            return *this;
        }
        Changes& withError(std::optional<QString> value) {
            error = std::move(value);
            return *this;
        }
        Changes& withLastChecked(std::optional<QDateTime> value) {
            lastChecked = std::move(value);
            return *this;
        }
    };
    // A field not named in `changes` keeps its value.
    VersionCheckState copyWith(VersionCheckStatus next, Changes changes = {}) const {
        VersionCheckState copy = *this;
        copy.status = next;
        if (changes.response) {
            copy.response = *changes.response;
        }
        if (changes.error) {
            copy.error = *changes.error;
        }
        if (changes.lastChecked) {
            copy.lastChecked = *changes.lastChecked;
        }
        return copy;
    }

    bool operator==(const VersionCheckState&) const = default;
};
