#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace fakeservice {

// Turns one task's recogniser output into caption segments: each utterance is one segment
// ("<task>-<n>"), revised while it is heard ("partial") and settled at its pause
// ("completed"), each message with the next revision.
class LiveCaptionSegments {
public:
    LiveCaptionSegments(QString taskId, QString audioSource);

    // The data of the "stt" message to send, or nothing when the text did not change.
    std::optional<nlohmann::json> revise(const QString& text);
    // The settled segment; nothing when the utterance left no text and showed none.
    std::optional<nlohmann::json> settle(const QString& text);

private:
    nlohmann::json segment(const QString& text, bool settled) const;

    QString m_taskId;
    QString m_audioSource;
    int m_segment = 1;
    int m_revision = 0; // of the current segment; 0 while nothing of it was sent
    QString m_shown;
};

} // namespace fakeservice
