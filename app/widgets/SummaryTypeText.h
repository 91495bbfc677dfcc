#pragma once

#include "app/design_system/IconFont.h"
#include "app/models/SummaryType.h"

#include <QString>

#include <array>

class QObject;

// The names, descriptions and icons of the summary kinds, by the text table above `context`.
class SummaryTypeText {
public:
    static constexpr std::array<SummaryType, 3> kAll{SummaryType::basic, SummaryType::detailed,
                                                     SummaryType::keywords};

    static QString name(SummaryType type, const QObject* context);
    static QString description(SummaryType type, const QObject* context);
    static IconGlyph icon(SummaryType type);
};
