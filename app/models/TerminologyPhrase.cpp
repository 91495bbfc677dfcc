/*
 * Writes a phrase as JSON, trimming only the output, so the fields themselves keep any surrounding
 * whitespace.
 */
#include "app/models/TerminologyPhrase.h"

#include "app/models/TerminologyText.h"

nlohmann::ordered_json TerminologyPhrase::toJson() const {
    return nlohmann::ordered_json{
        {"source", terminology_text::trimmed(source).toStdString()},
        {"target", terminology_text::trimmed(target).toStdString()},
    };
}
