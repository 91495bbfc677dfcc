#pragma once

#include <QString>

// Which saved sessions the history list shows, in the order the filter chips offer them.
enum class HistoryFilterType { all, today, yesterday, week, month, custom, favorites };

// "HistoryFilterType.<name>", as the history log lines print it.
QString historyFilterTypeText(HistoryFilterType filter);
