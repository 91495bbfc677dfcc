/*
 * Turns stored times, language codes and text pairs into display strings, with no state of its
 * own.
 */
#include "app/screens/history/HistoryFormat.h"

#include "app/gen_l10n/L10n.h"

#include <QDateTime>

QString HistoryFormat::startTime(qint64 startMilliseconds) {
    return QDateTime::fromMSecsSinceEpoch(startMilliseconds)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::optional<QString> HistoryFormat::duration(qint64 startMilliseconds,
                                               std::optional<qint64> endMilliseconds) {
    if (!endMilliseconds) {
        return std::nullopt;
    }
    // Parts of a second are dropped. 3,725,900 ms become 3725 seconds, which give 1 hour, 62 % 60
    // = 2 minutes and 5 seconds, written "1:02:05".
    const qint64 seconds = std::max<qint64>(0, (*endMilliseconds - startMilliseconds) / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString HistoryFormat::languagePair(const QString& source, const QString& target) {
    return source.toUpper() + QStringLiteral(" → ") + target.toUpper();
}

// Both literals are decoded as UTF-8, which the Chinese text needs to come out right.
QString HistoryFormat::pick(const QObject* context, const char* english, const char* chinese) {
    return L10n::pickFor(context, QString::fromUtf8(english), QString::fromUtf8(chinese));
}
