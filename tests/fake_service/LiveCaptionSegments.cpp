/*
 * Numbers one task's caption messages by segment and revision. `revise` adds to the current
 * segment and `settle` closes it and opens the next: for task "t", "he", "hello" and a settled
 * "hello" give t-1 with revisions 1, 2 and 3, and the next utterance begins at t-2 with revision
 * 1.
 */
#include "tests/fake_service/LiveCaptionSegments.h"

namespace fakeservice {

LiveCaptionSegments::LiveCaptionSegments(QString taskId, QString audioSource)
    : m_taskId(std::move(taskId))
    , m_audioSource(std::move(audioSource)) {}

std::optional<nlohmann::json> LiveCaptionSegments::revise(const QString& text) {
    if (text.isEmpty() || (m_revision > 0 && text == m_shown)) {
        return std::nullopt;
    }
    ++m_revision;
    m_shown = text;
    return segment(text, false);
}

std::optional<nlohmann::json> LiveCaptionSegments::settle(const QString& text) {
    // Empty text still settles a segment already shown, so its partial caption does not stay open.
    if (text.isEmpty() && m_revision == 0) {
        return std::nullopt;
    }
    ++m_revision;
    // Built before the counters move on, since `segment` reads them.
    nlohmann::json data = segment(text, true);
    ++m_segment;
    m_revision = 0;
    m_shown.clear();
    return data;
}

nlohmann::json LiveCaptionSegments::segment(const QString& text, bool settled) const {
    return {{"segment_id", QStringLiteral("%1-%2").arg(m_taskId).arg(m_segment).toStdString()},
            {"text", text.toStdString()},
            {"revision", m_revision},
            {"epoch", 0},
            {"audio_source", m_audioSource.toStdString()},
            {"status", settled ? "completed" : "partial"},
            {"is_final", settled}};
}

} // namespace fakeservice
