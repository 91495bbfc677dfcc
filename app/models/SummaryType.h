#pragma once

#include <QString>

// The kinds of AI summary of a history entry.
enum class SummaryType { basic, detailed, keywords };

// "basic", "detailed", "keywords": selects the stored column and is sent as "summary_type".
QString summaryTypeWireName(SummaryType type);
