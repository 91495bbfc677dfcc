#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

// Proof of a fresh re-authentication; a secret: never log it.
struct AccountDeletionReauth {
    QString proof;
    QString authMethod;

    static AccountDeletionReauth fromJson(const nlohmann::json& reply);
};
