/*
 * Prints a summary request for diagnostics, giving the text's length in UTF-16 units instead of
 * its content.
 */
#include "app/models/SummaryRequest.h"

QString summaryTypeText(SummaryType type) {
    return QStringLiteral("SummaryType.") + summaryTypeWireName(type);
}

QString SummaryRequest::toString() const {
    return QStringLiteral("SummaryRequest(text: %1 chars, type: %2, language: %3)")
        .arg(text.size())
        .arg(summaryTypeText(type), language);
}
