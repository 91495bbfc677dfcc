#pragma once

#include "app/models/SummaryType.h"

#include <QString>

// What one summary call asks for. The text form never carries the text itself.
struct SummaryRequest {
    QString text;
    SummaryType type = SummaryType::basic;
    QString language;

    friend bool operator==(const SummaryRequest&, const SummaryRequest&) = default;
    // "SummaryRequest(text: <n> chars, type: SummaryType.basic, language: en)"
    QString toString() const;
};

// "SummaryType.basic"
QString summaryTypeText(SummaryType type);
