/*
 * Builds one display row and derives its joined translation text, its identity and its unsettled
 * flag from the segments it holds.
 */
#include "app/models/CaptionRow.h"

#include <cassert>

CaptionRow::CaptionRow(std::optional<CaptionSegment> source,
                       std::vector<CaptionSegment> translations)
    : m_source(std::move(source))
    , m_translations(std::move(translations)) {
    // identity() depends on this: without a source it takes front() of the translations, which is
    // undefined for an empty vector.
    assert(m_source || !m_translations.empty());
}

QString CaptionRow::translated() const {
    QString joined;
    for (std::size_t i = 0; i < m_translations.size(); ++i) {
        // Tests the index, not whether `joined` is empty, so the texts "" and "b" give "\nb" and
        // the lines still match the translations.
        if (i > 0) {
            joined += QLatin1Char('\n');
        }
        joined += m_translations[i].text();
    }
    return joined;
}

const CaptionSegment& CaptionRow::identity() const {
    return m_source ? *m_source : m_translations.front();
}

bool CaptionRow::isIncomplete() const {
    auto unsettled = [](const CaptionSegment& segment) {
        return segment.status() == CaptionStatus::incomplete ||
               segment.status() == CaptionStatus::failed;
    };
    if (m_source && unsettled(*m_source)) {
        return true;
    }
    for (const auto& translation : m_translations) {
        if (unsettled(translation)) {
            return true;
        }
    }
    return false;
}
