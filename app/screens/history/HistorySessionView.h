#pragma once

#include "app/models/HistoryEntry.h"
#include "app/providers/CaptionSessionProviders.h"

#include <QScrollArea>

class CaptionViewportWatcher;
class QLabel;
class QVBoxLayout;

namespace toolkit::state {
class ProviderContainer;
}

// A saved session's caption rows, under a line that counts them and says whether the session
// was completed, followed by the AI summary section. A long session's rows are built a batch
// per turn of the event loop, so the first rows show at once and the window keeps answering;
// built rows hold their text widgets only near the view.
class HistorySessionView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kBatch = 12;

    HistorySessionView(toolkit::state::ProviderContainer& container, const HistoryEntry& entry,
                       CaptionHistorySnapshot snapshot, QWidget* parent = nullptr);

    int rowCount() const { return int(m_snapshot.rows.size()); }
    int builtRows() const { return m_built; }
    bool isPartial() const;
    // "<n> full segments · Completed" (or "Partial", with the interruption note).
    QString sessionLine() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildBatch();
    void fillViewport();

    CaptionHistorySnapshot m_snapshot;
    QLabel* m_line;
    QVBoxLayout* m_rows;
    CaptionViewportWatcher* m_watcher;
    int m_built = 0;
};
