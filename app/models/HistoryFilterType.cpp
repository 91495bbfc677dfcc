/*
 * Builds the log text of a history filter from its enumerator name.
 */
#include "app/models/HistoryFilterType.h"

QString historyFilterTypeText(HistoryFilterType filter) {
    const char* name = "all";
    // With no default case, compilers can warn when a new filter is not handled. A number outside
    // the enum keeps the initial "all".
    switch (filter) {
    case HistoryFilterType::all:
        name = "all";
        break;
    case HistoryFilterType::today:
        name = "today";
        break;
    case HistoryFilterType::yesterday:
        name = "yesterday";
        break;
    case HistoryFilterType::week:
        name = "week";
        break;
    case HistoryFilterType::month:
        name = "month";
        break;
    case HistoryFilterType::custom:
        name = "custom";
        break;
    case HistoryFilterType::favorites:
        name = "favorites";
        break;
    }
    return QStringLiteral("HistoryFilterType.") + QLatin1String(name);
}
