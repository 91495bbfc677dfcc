#pragma once

#include <nlohmann/json.hpp>

#include <QString>

// One source term and its fixed translation.
struct TerminologyPhrase {
    QString source;
    QString target;

    // {"source", "target"}, each trimmed of surrounding whitespace.
    nlohmann::ordered_json toJson() const;

    bool operator==(const TerminologyPhrase&) const = default;
};
