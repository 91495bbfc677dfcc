/*
 * Maps each summary type to its fixed wire name; a value outside the enum gives a null string.
 */
#include "app/models/SummaryType.h"

QString summaryTypeWireName(SummaryType type) {
    switch (type) {
    case SummaryType::basic:
        return QStringLiteral("basic");
    case SummaryType::detailed:
        return QStringLiteral("detailed");
    case SummaryType::keywords:
        return QStringLiteral("keywords");
    }
    return {};
}
