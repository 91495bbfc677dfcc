#pragma once

#include "app/models/CaptionSegment.h"

#include <optional>
#include <vector>

// One display row: a source segment with the translations attached to it, or a lone
// translation that belongs to no source.
class CaptionRow {
public:
    CaptionRow(std::optional<CaptionSegment> source, std::vector<CaptionSegment> translations);

    const std::optional<CaptionSegment>& source() const { return m_source; }
    const std::vector<CaptionSegment>& translations() const { return m_translations; }

    // The translation texts joined with "\n" (empty texts kept as empty lines).
    QString translated() const;
    // The source, else the first translation: the row's identity across rebuilds.
    const CaptionSegment& identity() const;
    // Any segment of the row incomplete or failed.
    bool isIncomplete() const;

private:
    std::optional<CaptionSegment> m_source;
    std::vector<CaptionSegment> m_translations;
};
