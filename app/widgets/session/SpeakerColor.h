#pragma once

#include "app/design_system/Brightness.h"

#include <QColor>
#include <QtGlobal>

#include <optional>

// The colour of a speaker: one of six per theme by |id - 1| mod 6 (speaker 1 takes the first),
// grey without an id. Any stored id works, the extremes of the integer range included.
QColor speakerColor(std::optional<qint64> speakerId, Brightness brightness);
