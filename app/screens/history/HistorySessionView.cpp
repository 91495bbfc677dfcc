/*
 * Shows the saved caption rows of one session under a status line, followed by the summary
 * section. The snapshot is held by the view, and buildBatch turns its rows into widgets a few at a
 * time, with m_built marking the next one to build. Scrolling near the end asks for a batch
 * directly, and fillViewport does so while the content is too short for that. A language change
 * rewrites the status line.
 */
#include "app/screens/history/HistorySessionView.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/screens/history/HistoryFormat.h"
#include "app/screens/history/HistorySummarySection.h"
#include "app/widgets/captions/CaptionSegmentRow.h"
#include "app/widgets/captions/CaptionViewportWatcher.h"

#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kSessionViewMaxWidth = 960;

} // namespace

HistorySessionView::HistorySessionView(toolkit::state::ProviderContainer& container,
                                       const HistoryEntry& entry, CaptionHistorySnapshot snapshot,
                                       QWidget* parent)
    : QScrollArea(parent)
    , m_snapshot(std::move(snapshot))
    , m_line(new QLabel)
    , m_rows(new QVBoxLayout)
    , m_watcher(new CaptionViewportWatcher(this)) {
    setObjectName(QStringLiteral("history-session"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    const OrvantaTokens tokens = OrvantaTokens::of(parent);
    m_line->setObjectName(QStringLiteral("history-session-line"));
    m_line->setTextFormat(Qt::PlainText);
    m_line->setWordWrap(true);
    m_line->setContentsMargins(16, 16, 16, 16);
    QPalette palette = m_line->palette();
    palette.setColor(QPalette::WindowText, isPartial() ? tokens.warning : tokens.textSecondary);
    m_line->setPalette(palette);
    // The text is picked through this view and not through the label, which has no parent yet.
    m_line->setText(sessionLine());

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("history-session-column"));
    column->setMaximumWidth(kSessionViewMaxWidth);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    items->addWidget(m_line);
    m_rows->setSpacing(16);
    // The rows have their own layout ahead of the summary, so later batches still land above it.
    items->addLayout(m_rows);
    auto* page = new QWidget;
    auto* left = new QHBoxLayout(page);
    left->setContentsMargins(0, 0, 0, 0);
    // The column takes the width up to its maximum of 960, and the stretch takes what is left,
    // which keeps the column at the left edge.
    left->addWidget(column, 1);
    left->addStretch();
    setWidget(page);
    // Made once the page is placed, so that it reads the window's text table.
    auto* summary = new HistorySummarySection(container, entry, column);
    summary->setContentsMargins(16, 0, 16, 0);
    items->addWidget(summary);
    items->addStretch();

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // With a maximum of 2000, a batch is built from value 1600 on, before the reader reaches
        // the last row.
        if (value >= verticalScrollBar()->maximum() - 400) {
            buildBatch();
        }
    });
    buildBatch();
}

bool HistorySessionView::isPartial() const {
    // A session counts as partial when its tail is not complete or when at least one row is
    // incomplete. With no rows, the tail alone decides.
    return !m_snapshot.session.tailComplete ||
           std::any_of(m_snapshot.rows.begin(), m_snapshot.rows.end(),
                       [](const CaptionRow& row) { return row.isIncomplete(); });
}

QString HistorySessionView::sessionLine() const {
    QString line = QString::number(rowCount()) + QLatin1Char(' ') +
                   HistoryFormat::pick(this, "full segments", "完整段落") + QStringLiteral(" · ") +
                   (isPartial() ? HistoryFormat::pick(this, "Partial", "部分完成")
                                : HistoryFormat::pick(this, "Completed", "已完成"));
    // Added whatever the partial state is, so an interrupted session whose rows are all complete
    // reads "Completed" followed by this note.
    if (m_snapshot.session.outcome == QLatin1String("interrupted")) {
        line += QLatin1Char(' ') +
                HistoryFormat::pick(this, "· Recovered after interruption; end time unconfirmed",
                                    "· 中断恢复，结束时间未确认");
    }
    return line;
}

void HistorySessionView::buildBatch() {
    // m_built carries over between calls, so each batch starts where the last one ended, and a
    // call after the last row adds nothing.
    const int end = std::min(rowCount(), m_built + kBatch);
    for (; m_built < end; ++m_built) {
        // The page is only the first parent: adding the row to m_rows moves it to the column that
        // holds this layout.
        auto* row = new CaptionSegmentRow(widget());
        row->setObjectName(QStringLiteral("history-caption-row"));
        row->setViewportWatcher(m_watcher);
        // Bilingual at standard density, never the reader (no height), never the live tail.
        row->present(m_snapshot.rows[std::size_t(m_built)],
                     CaptionRowOptions{.view = CaptionView::bilingual,
                                       .density = CaptionDensity::standard,
                                       .availableHeight = std::nullopt,
                                       .liveTail = false,
                                       .showSpeaker = true,
                                       .showSource = false});
        m_rows->addWidget(row);
    }
    if (m_built < rowCount()) {
        // Queued so that the new rows are laid out before fillViewport reads the scroll range.
        QTimer::singleShot(0, this, &HistorySessionView::fillViewport);
    }
}

void HistorySessionView::fillViewport() {
    // Rows that do not fill the pane leave no scrolling to ask for more.
    if (isVisible() && verticalScrollBar()->maximum() < 400) {
        // Uses the same 400 as the scroll handler. With a maximum of 300 the view is near the end
        // even at value 0, yet no scrolling has happened to report it.
        buildBatch();
    }
}

void HistorySessionView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // A fill queued by the constructor does nothing if the view is still hidden, so filling starts
    // again here.
    QTimer::singleShot(0, this, &HistorySessionView::fillViewport);
}

void HistorySessionView::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        m_line->setText(sessionLine());
    }
}
