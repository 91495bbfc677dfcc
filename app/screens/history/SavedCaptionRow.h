#pragma once

#include "app/models/CaptionRow.h"

#include <QFrame>

// One caption row of a saved session, as the history detail shows it: the speaker line with
// the row's notes, the translation, and the source below it. Bilingual, standard density, never
// the reader and never the live tail.
class SavedCaptionRow : public QFrame {
    Q_OBJECT

public:
    explicit SavedCaptionRow(const CaptionRow& row, QWidget* parent = nullptr);

    // "Speaker 2", "After reconnect · Speaker 2" or "Speaker unlabeled".
    static QString speakerText(const CaptionRow& row, const QObject* context);
};
