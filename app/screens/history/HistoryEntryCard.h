#pragma once

#include "app/models/HistoryEntry.h"

#include <QFrame>

class QLabel;
class QToolButton;

// One saved session in the history list: title, languages, duration and an optional preview,
// with a star. Pressing the card (outside the star) opens the entry.
class HistoryEntryCard : public QFrame {
    Q_OBJECT

public:
    HistoryEntryCard(const HistoryEntry& entry, bool previewsShown, QWidget* parent = nullptr);

    const HistoryEntry& entry() const { return m_entry; }
    void setEntry(const HistoryEntry& entry);
    void setPreviewsShown(bool shown);
    // Writes the texts again in the language of the text table now above the card.
    void retranslate() { refresh(); }

    // The preview line: the translated preview, else the original one, else nothing.
    static std::optional<QString> previewText(const HistoryEntry& entry);

Q_SIGNALS:
    void opened(const HistoryEntry& entry);
    void favoriteToggled(qint64 id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    HistoryEntry m_entry;
    bool m_previewsShown;
    QLabel* m_title;
    QLabel* m_languages;
    QLabel* m_duration;
    QLabel* m_origin;
    QLabel* m_preview;
    QToolButton* m_star;
};
