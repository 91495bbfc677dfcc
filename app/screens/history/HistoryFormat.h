#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class QObject;

// How the history panes write times, durations and language pairs.
class HistoryFormat {
public:
    // "yyyy-MM-dd HH:mm" in local time.
    static QString startTime(qint64 startMilliseconds);
    // "H:MM:SS" (hours neither padded nor wrapped at 24); none without an end time. An end
    // before the start (a clock change) counts as no time at all.
    static std::optional<QString> duration(qint64 startMilliseconds,
                                           std::optional<qint64> endMilliseconds);
    // "EN → ZH".
    static QString languagePair(const QString& source, const QString& target);
    // The English or the Chinese text, by the text table above `context`.
    static QString pick(const QObject* context, const char* english, const char* chinese);
};
