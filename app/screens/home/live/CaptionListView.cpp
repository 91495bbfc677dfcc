#include "app/screens/home/live/CaptionListView.h"

#include "app/widgets/captions/CaptionSegmentRow.h"
#include "app/widgets/captions/CaptionViewportWatcher.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

bool sameSpeaker(const CaptionSegment& a, const CaptionSegment& b) {
    return a.speakerId() == b.speakerId() && a.epoch() == b.epoch() &&
           a.audioSource() == b.audioSource();
}

bool isKnownSource(const QString& source) {
    return source == QLatin1String("system") || source == QLatin1String("microphone");
}

} // namespace

CaptionListView::CaptionListView(QWidget* parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_column(new QWidget)
    , m_rowsLayout(new QVBoxLayout(m_column))
    , m_watcher(new CaptionViewportWatcher(m_scroll)) {
    setObjectName(QStringLiteral("caption-list"));
    m_scroll->setObjectName(QStringLiteral("caption-list-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column->setObjectName(QStringLiteral("caption-list-rows"));
    m_rowsLayout->setContentsMargins(0, 12, 0, 12);
    m_rowsLayout->addStretch(1);

    m_column->setAutoFillBackground(false);
    m_scroll->setWidget(m_column);
    // The viewport narrows when the scroll bar comes: the side margins follow it.
    m_scroll->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    QScrollBar* bar = m_scroll->verticalScrollBar();
    // At once, inside the layout that grew the list: a jump left for later would follow the
    // frame painted at the old position with a second frame of the whole list.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (m_following) {
            scrollToBottom();
        }
    });
    connect(bar, &QScrollBar::actionTriggered, this, &CaptionListView::onUserScroll);
}

void CaptionListView::present(const CaptionRowList& rows, const QString& identityPrefix,
                              CaptionView view, CaptionDensity density, bool following) {
    m_shown = rows;
    m_prefix = identityPrefix;
    m_view = view;
    m_density = density;
    m_following = following;
    presentRows();
}

void CaptionListView::presentRows() {
    m_rowsLayout->setSpacing(m_density == CaptionDensity::compact ? 8 : 14);
    const double listHeight = m_scroll->viewport()->height();
    const std::size_t count = m_shown.size();
    // A list built after a change shares its unchanged rows with the list presented last: a
    // row at the same address is the same row, so its key and widget are known and, with the
    // same options, it has nothing new to show. Only rows of changed blocks are looked at.
    std::size_t shift = m_presentedAt.size();
    if (m_prefix == m_presentedPrefix && count > 0) {
        const auto at = std::find(m_presentedAt.begin(), m_presentedAt.end(), &m_shown[0]);
        shift = static_cast<std::size_t>(at - m_presentedAt.begin());
    }
    QStringList order;
    order.reserve(static_cast<qsizetype>(count));
    std::vector<const CaptionRow*> presentedAt;
    presentedAt.reserve(count);
    QHash<QString, CaptionSegmentRow*> kept;
    kept.reserve(static_cast<qsizetype>(count));
    bool sameOrder = shift == 0 && count == m_presentedAt.size();
    for (std::size_t i = 0; i < count; ++i) {
        const CaptionRow& row = m_shown[i];
        const CaptionSegment& identity = row.identity();
        const std::size_t before = shift + i;
        const bool known = before < m_presentedAt.size() && m_presentedAt[before] == &row;
        sameOrder = sameOrder && known;
        const QString key = known ? m_order[static_cast<qsizetype>(before)]
                                  : m_prefix + QLatin1Char(':') + identity.key();
        CaptionSegmentRow* widget = m_rows.take(key);
        const bool fresh = !widget;
        if (fresh) {
            widget = new CaptionSegmentRow(m_column);
            widget->setObjectName(QStringLiteral("caption-row:") + key);
            widget->setViewportWatcher(m_watcher);
            connect(widget, &CaptionSegmentRow::reviewStarted, this,
                    &CaptionListView::reviewStarted);
        }
        const bool last = i + 1 == count;
        CaptionRowOptions options;
        options.view = m_view;
        options.density = m_density;
        if (last) {
            options.availableHeight = std::max(0.0, listHeight - 40);
        }
        options.liveTail = m_following && last;
        if (i == 0) {
            options.showSpeaker = true;
            options.showSource = !isKnownSource(identity.audioSource());
        } else {
            const CaptionSegment& previous = m_shown[i - 1].identity();
            options.showSpeaker = !sameSpeaker(identity, previous);
            options.showSource = identity.audioSource() != previous.audioSource();
        }
        if (fresh || !known || !(widget->options() == options)) {
            widget->present(row, options);
        }
        kept.insert(key, widget);
        order << key;
        presentedAt.push_back(&row);
    }
    // Rows no longer shown go; the others keep their widgets.
    // Later, not now: a row's own review signal may have led here.
    for (CaptionSegmentRow* gone : std::as_const(m_rows)) {
        gone->hide();
        gone->deleteLater();
    }
    m_rows = std::move(kept);
    // Held so that the addresses above stay this list's rows until the next presentation.
    m_presented = m_shown;
    m_presentedAt = std::move(presentedAt);
    m_presentedPrefix = m_prefix;
    if (!sameOrder && order != m_order) {
        while (m_rowsLayout->count() > 1) {
            delete m_rowsLayout->takeAt(0);
        }
        for (qsizetype i = 0; i < order.size(); ++i) {
            CaptionSegmentRow* widget = m_rows.value(order[i]);
            m_rowsLayout->insertWidget(static_cast<int>(i), widget);
            widget->show();
        }
    }
    m_order = std::move(order);
}

void CaptionListView::scrollToBottom() {
    if (!m_following) {
        return;
    }
    QScrollBar* bar = m_scroll->verticalScrollBar();
    m_jumping = true;
    bar->setValue(bar->maximum());
    m_jumping = false;
}

void CaptionListView::onUserScroll() {
    if (m_jumping || !m_following) {
        return;
    }
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    if (bar->maximum() - bar->sliderPosition() > kReviewDistance) {
        Q_EMIT reviewStarted();
    }
}

CaptionSegmentRow* CaptionListView::rowWidget(const QString& identityKey) const {
    return m_rows.value(identityKey);
}

QList<CaptionSegmentRow*> CaptionListView::rowWidgets() const {
    QList<CaptionSegmentRow*> rows;
    for (const QString& key : m_order) {
        rows << m_rows.value(key);
    }
    return rows;
}

void CaptionListView::applySideMargins() {
    // Rows at most 820 pixels wide, centred: what is left goes to both sides.
    const int width = m_scroll->viewport()->width();
    const int side = std::max(kSideMargin, (width - kMaxRowWidth) / 2);
    const QMargins margins(side, 12, side, 12);
    if (m_rowsLayout->contentsMargins() != margins) {
        m_rowsLayout->setContentsMargins(margins);
    }
}

bool CaptionListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        applySideMargins();
    }
    return QWidget::eventFilter(watched, event);
}

void CaptionListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applySideMargins();
    // The last row's available height follows the list's height.
    if (!m_shown.empty()) {
        QTimer::singleShot(0, this, &CaptionListView::presentRows);
    }
}
