#pragma once

#include "app/models/TerminologyPhrase.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>

// A named list of terms with their fixed translations for one language direction; the
// selected one goes to the service with a session start.
struct TerminologyPreset {
    static constexpr int kMaxPhrases = 100;
    static constexpr int kMaxTermLength = 128;
    static constexpr std::size_t kMaxCorpusBytes = 16384;

    QString id;
    QString name;
    QString sourceLanguage;
    QString targetLanguage;
    QList<TerminologyPhrase> phrases;

    // The stored form, keys in order, phrases trimmed.
    nlohmann::ordered_json toJson() const;
    // Throws toolkit::FormatError for a missing or mistyped field; keeps the text as stored.
    static TerminologyPreset fromJson(const nlohmann::ordered_json& json);

    // {"phrases": [{"source", "target"}, ...]}, trimmed, in order: the start command's corpus.
    nlohmann::ordered_json corpus() const;
    // Exact, case-sensitive equality of both language codes.
    bool matches(const QString& source, const QString& target) const;
    // The first rule broken, as a message in English (or Chinese); none when valid.
    std::optional<QString> validate(bool chinese = false) const;

    bool operator==(const TerminologyPreset&) const = default;
};
