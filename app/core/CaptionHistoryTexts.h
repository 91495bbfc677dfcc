#pragma once

#include "app/core/CaptionRowList.h"

#include <QString>

// The two texts a finished session leaves in its history entry, joined from its rows: the
// source texts one a line, and each row's translations (one per line) with the rows one after
// another. Empty texts and rows without translation text are left out. Rows share their
// segments and never change, so the join can run off the interface thread.
class CaptionHistoryTexts {
public:
    static QString original(const CaptionRowList& rows);
    static QString translated(const CaptionRowList& rows);
};
