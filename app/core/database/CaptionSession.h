#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <optional>

// One live caption session (a row of caption_sessions). Times are milliseconds since the
// Unix epoch; `outcome` is "active" until the session is finished.
struct CaptionSession {
    QString sessionKey;
    QString userId;
    qint64 startedAt = 0;
    std::optional<qint64> endedAt;
    std::optional<qint64> lastActivityAt;
    QString sourceLanguage;
    QString targetLanguage;
    QString outcome;
    bool tailComplete = false;
    std::optional<qint64> historyEntryId;

    friend bool operator==(const CaptionSession&, const CaptionSession&) = default;
    std::size_t hash() const;
    QString toString() const;
};
