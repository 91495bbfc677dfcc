/*
 * Shows the captions of a session with a header, notices, a list or an empty state, and a footer.
 * State enters through setSession and is kept in m_state; repaintAll redraws everything that
 * depends on it, while presentCaptions handles just the rows, status and footer. A scroll towards
 * older rows freezes a copy of the list, which shownRows then returns in place of the reducer's
 * rows until resumeFollowing drops it. The texts are chosen anew on each repaint, so a language or
 * palette change needs no rebuilding.
 */
#include "app/screens/home/live/LiveCaptionReader.h"

#include "app/core/AppLogging.h"
#include "app/core/CaptionReducer.h"
#include "app/design_system/GlyphLabel.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/WorkspaceIcons.h"
#include "app/gen_l10n/L10n.h"
#include "app/screens/home/live/CaptionListView.h"
#include "app/screens/home/live/LiveReaderFooter.h"
#include "app/screens/home/live/LiveReaderHeader.h"
#include "app/screens/home/live/LiveReaderTexts.h"
#include "app/widgets/captions/TextScale.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Plain text is forced because a QLabel otherwise guesses the format and could treat markup in a
// text as formatting.
QLabel* plainLabel(QWidget* parent, int pixelSize, bool wrap) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

void setColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// A notice line: a small icon and a text, both in the notice's colour.
QWidget* makeNotice(const char* name, QLabel** text, QWidget* parent) {
    auto* notice = new QWidget(parent);
    notice->setObjectName(QString::fromLatin1(name));
    auto* icon = plainLabel(notice, 12, false);
    // paintNotice finds the icon by this name within its own notice, so the notices can share it.
    icon->setObjectName(QStringLiteral("notice-icon"));
    *text = plainLabel(notice, 12, true);
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(20, 4, 20, 4);
    row->setSpacing(8);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(*text, 1);
    return notice;
}

// `notice` must come from makeNotice: the icon is looked up by name and used without a check.
void paintNotice(QWidget* notice, QLabel* text, IconGlyph glyph, const QColor& colour) {
    auto* icon = notice->findChild<QLabel*>(QStringLiteral("notice-icon"));
    GlyphLabel::show(icon, glyph, 13, colour);
    setColour(text, colour);
}

QLabel* keyCap(const QString& key, QWidget* parent) {
    auto* cap = plainLabel(parent, 12, false);
    cap->setText(key);
    cap->setObjectName(QStringLiteral("key-cap"));
    cap->setAlignment(Qt::AlignCenter);
    // Keeps a one-letter cap such as S from becoming a sliver; longer key names widen theirs.
    cap->setMinimumWidth(24);
    cap->setFrameShape(QFrame::StyledPanel);
    cap->setContentsMargins(6, 2, 6, 2);
    return cap;
}

} // namespace

// The list, the empty state and the button start without a parent and are owned by this widget
// tree once they are added to the stack and the overlay below. repaintAll comes last because it
// touches nearly every widget made here.
LiveCaptionReader::LiveCaptionReader(QWidget* parent)
    : QWidget(parent)
    , m_header(new LiveReaderHeader(this))
    , m_notices(new QWidget(this))
    , m_body(new QStackedWidget(this))
    , m_list(new CaptionListView)
    , m_empty(new QWidget)
    , m_backToLatest(new QPushButton)
    , m_footer(new LiveReaderFooter(this)) {
    setObjectName(QStringLiteral("workspace-reader"));
    setAutoFillBackground(true);

    // Each call also hands back the text label through its second argument, for refreshNotices to
    // fill.
    m_tailNotice = makeNotice("incomplete-tail-notice", &m_tailText, m_notices);
    m_writeNotice = makeNotice("write-failure-notice", &m_writeText, m_notices);
    m_terminologyNotice = makeNotice("terminology-notice", &m_terminologyText, m_notices);
    auto* notices = new QVBoxLayout(m_notices);
    notices->setContentsMargins(0, 4, 0, 4);
    notices->setSpacing(0);
    for (QWidget* notice : {m_tailNotice, m_writeNotice, m_terminologyNotice}) {
        notices->addWidget(notice);
    }

    // The empty state, centred and at most 380 pixels wide, scrolling when the body is short.
    auto* emptyColumn = new QWidget;
    emptyColumn->setMaximumWidth(380);
    m_emptyIcon = plainLabel(emptyColumn, 20, false);
    m_emptyIcon->setObjectName(QStringLiteral("empty-state-icon"));
    m_emptyIcon->setFixedSize(52, 52);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyTitle = plainLabel(emptyColumn, 17, true);
    m_emptyTitle->setObjectName(QStringLiteral("empty-state-title"));
    QFont titleFont = m_emptyTitle->font();
    titleFont.setWeight(QFont::DemiBold);
    m_emptyTitle->setFont(titleFont);
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    m_emptyText = plainLabel(emptyColumn, 13, true);
    m_emptyText->setObjectName(QStringLiteral("empty-state-text"));
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_keyCaps = new QWidget(emptyColumn);
    m_keyCaps->setObjectName(QStringLiteral("empty-state-shortcut"));
    auto* caps = new QHBoxLayout(m_keyCaps);
    caps->setContentsMargins(0, 8, 0, 0);
    caps->setSpacing(4);
    caps->addStretch(1);
    // The start/stop shortcut as this desktop writes it: Ctrl, Shift, S.
    for (const QString& key :
         {QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("S")}) {
        caps->addWidget(keyCap(key, m_keyCaps));
    }
    m_keyCapsLabel = plainLabel(m_keyCaps, 12, false);
    caps->addSpacing(6);
    caps->addWidget(m_keyCapsLabel);
    caps->addStretch(1);
    auto* column = new QVBoxLayout(emptyColumn);
    column->setSpacing(10);
    column->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    column->addWidget(m_emptyTitle);
    column->addWidget(m_emptyText);
    column->addWidget(m_keyCaps);
    auto* emptyPage = new QWidget;
    auto* centre = new QGridLayout(emptyPage);
    centre->addWidget(emptyColumn, 0, 0, Qt::AlignCenter);
    auto* emptyScroll = new QScrollArea(m_empty);
    emptyScroll->setFrameShape(QFrame::NoFrame);
    // Lets the page grow to the viewport; at its own size it would sit in a corner and the column
    // would not be centred.
    emptyScroll->setWidgetResizable(true);
    emptyScroll->setWidget(emptyPage);
    emptyScroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns background filling on for the widget it takes.
    emptyPage->setAutoFillBackground(false);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->addWidget(emptyScroll);
    m_empty->setObjectName(QStringLiteral("live-empty-state"));

    m_body->addWidget(m_list);
    m_body->addWidget(m_empty);
    m_backToLatest->setObjectName(QStringLiteral("back-to-latest"));
    m_backToLatest->setCursor(Qt::PointingHandCursor);
    auto* bodyArea = new QWidget(this);
    auto* overlay = new QGridLayout(bodyArea);
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addWidget(m_body, 0, 0);
    // The same grid cell as the body, so the button floats over the captions and takes no height
    // from them.
    overlay->addWidget(m_backToLatest, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);
    overlay->setContentsMargins(0, 0, 0, 0);
    // Siblings are painted in stacking order; below the body the button would be covered and get
    // no clicks.
    m_backToLatest->raise();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_notices);
    layout->addWidget(bodyArea, 1);
    layout->addWidget(m_footer);

    connect(m_header, &LiveReaderHeader::viewChosen, this, &LiveCaptionReader::setCaptionView);
    connect(m_header, &LiveReaderHeader::densityChosen, this,
            &LiveCaptionReader::setCaptionDensity);
    // Freezes what is on screen at the moment the review starts. If the reader is already paused,
    // pauseCaptionFollow ignores the call and the first copy stays.
    connect(m_list, &CaptionListView::reviewStarted, this,
            [this] { pauseCaptionFollow(shownRows()); });
    connect(m_backToLatest, &QPushButton::clicked, this, [this] {
        // Must come before the scroll: the list ignores scrollToBottom unless it was last
        // presented as following, and resuming presents it that way.
        resumeFollowing();
        scrollToBottom();
    });
    repaintAll();
}

LiveCaptionReader::~LiveCaptionReader() = default;

bool LiveCaptionReader::chinese() const {
    return L10n::isChineseLocale(L10n::localeFor(this));
}

// True from a text scale of 1.5: 14 * 1.5 is 21, while 1.4 gives 19.6 and stays below.
bool LiveCaptionReader::largeText() const {
    return 14 * TextScale::of(this) >= 21;
}

// A changed state needs the full repaint because notices are refreshed only there. The short path
// for an equal state leaves them, the header choices and the button alone.
void LiveCaptionReader::setSession(const LiveSessionState& state) {
    // The engine hands the same fields with every caption batch: then only the rows moved on.
    if (state == m_state) {
        presentCaptions();
        return;
    }
    m_state = state;
    repaintAll();
}

void LiveCaptionReader::setElapsedSeconds(qint64 seconds) {
    if (seconds == m_state.elapsedSeconds) {
        return;
    }
    // Stored before the branch, since both ways of repainting read the count from m_state.
    m_state.elapsedSeconds = seconds;
    if (!m_state.live()) {
        repaintAll(); // the footer shows the count then
        return;
    }
    // While live, the rows and the tail decide nothing the clock shows.
    const bool hasCaptions = m_state.reducer && m_state.reducer->segmentCount() > 0;
    // Updates the status alone, so a clock tick does not walk the rows or present the list again.
    // Unlike presentCaptions, it passes only the state of the tail as the partial flag.
    const LiveReaderTexts::Pill pill =
        LiveReaderTexts::pill(m_state, hasCaptions, !m_state.tailComplete, chinese());
    m_header->setStatus(pill.label, pill.tone, pill.detail);
}

// For rows that moved on in the reducer while the session state stayed the same.
void LiveCaptionReader::refresh() {
    presentCaptions();
}

void LiveCaptionReader::scrollToBottom() {
    m_list->scrollToBottom();
}

// Acts only on a real change, so a listener that passes the value back causes no loop. The signal
// goes out after the repaint, when the new view is already shown.
void LiveCaptionReader::setCaptionView(CaptionView view) {
    if (view != m_view) {
        m_view = view;
        repaintAll();
        Q_EMIT captionViewChanged(view);
    }
}

void LiveCaptionReader::setCaptionDensity(CaptionDensity density) {
    if (density != m_density) {
        m_density = density;
        repaintAll();
        Q_EMIT captionDensityChanged(density);
    }
}

// Without a reducer the result is an empty list, which leads presentCaptions to the empty state. A
// frozen copy takes precedence even after setSession has brought a new state.
CaptionRowList LiveCaptionReader::shownRows() const {
    if (m_frozen) {
        return *m_frozen;
    }
    return m_state.reducer ? m_state.reducer->visibleRows() : CaptionRowList();
}

// The first pause wins; a second one would otherwise replace the rows under review. If 40 rows are
// frozen and the reducer's rows() later reaches 45, the list keeps showing 40 and the footer is
// given 40 and 45.
void LiveCaptionReader::pauseCaptionFollow(const CaptionRowList& rows) {
    if (!m_followLatest) {
        return;
    }
    m_followLatest = false;
    m_frozen = rows;
    repaintAll();
}

// The flag and the frozen copy change together: following with a copy still held would keep
// showing old rows as if they were the newest.
void LiveCaptionReader::resumeFollowing() {
    m_followLatest = true;
    m_frozen.reset();
    repaintAll();
}

void LiveCaptionReader::repaintAll() {
    const bool zh = chinese();
    m_header->setChoices(m_view, m_density, zh, largeText());
    refreshNotices();
    m_backToLatest->setVisible(!m_followLatest);
    m_backToLatest->setText(zh ? QStringLiteral("回到最新") : QStringLiteral("Back to latest"));
    GlyphLabel::show(m_backToLatest, WorkspaceIcons::arrowDown, 13,
                     OrvantaTokens::of(this).textPrimary);
    // Comes last because it emits presented; listeners then find the notices and the button
    // already up to date.
    presentCaptions();
}

// Passes one snapshot of the rows to the status, the list and the footer, so they agree with each
// other.
void LiveCaptionReader::presentCaptions() {
    const bool zh = chinese();
    const CaptionRowList shown = shownRows();
    const std::size_t total = m_state.reducer ? m_state.reducer->rows().size() : 0;
    const bool hasCaptions = m_state.reducer && m_state.reducer->segmentCount() > 0;
    // Starts from the tail and then looks for the first row that is incomplete or has no
    // translation. With a complete tail and a second row still untranslated, the flag turns true
    // there and the loop ends at the third. While paused, the frozen rows are the ones examined.
    bool partial = !m_state.tailComplete;
    for (const CaptionRow& row : shown) {
        if (partial) {
            break;
        }
        partial = row.isIncomplete() || row.translated().isEmpty();
    }

    const LiveReaderTexts::Pill pill = LiveReaderTexts::pill(m_state, hasCaptions, partial, zh);
    m_header->setStatus(pill.label, pill.tone, pill.detail);
    if (shown.empty()) {
        m_body->setCurrentWidget(m_empty);
        refreshEmptyState();
    } else {
        m_body->setCurrentWidget(m_list);
    }
    // Called for an empty list too, so that the widgets of earlier rows are dropped. The session
    // key is part of each row's identity: another session gets new row widgets even where segment
    // keys repeat, and "saved" fills in when there is no key.
    m_list->present(shown, m_state.sessionKey.value_or(QStringLiteral("saved")), m_view, m_density,
                    m_followLatest);
    // Depends on the reducer's segments, not on the rows shown, so the footer can be visible
    // beside the empty state.
    m_footer->setVisible(hasCaptions);
    if (hasCaptions) {
        m_footer->present(m_state, shown.size(), total, zh, largeText());
    }
    Q_EMIT presented();
}

void LiveCaptionReader::refreshNotices() {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    const bool zh = chinese();
    // An unfinished tail gives no notice while the outcome is "active"; it appears once the
    // outcome is something else.
    const bool tail = !m_state.tailComplete && m_state.outcome != QLatin1String("active");
    const auto show = [](QWidget* notice, bool shown) {
        // isHidden reads the notice's own flag, so a line is logged when the notice is switched
        // on, not on each repaint, even if the whole reader is out of sight.
        if (shown && notice->isHidden()) {
            qCDebug(lcNoticesShown).noquote() << "reader shows notice" << notice->objectName();
        }
        notice->setVisible(shown);
    };
    show(m_tailNotice, tail);
    m_tailText->setText(zh ? QStringLiteral("未确认的尾句按残句保留，不会重放音频。")
                           : QStringLiteral("Unconfirmed tail captions are retained. Audio is "
                                            "not replayed."));
    paintNotice(m_tailNotice, m_tailText, WorkspaceIcons::info, tokens.warning);
    // Without a session key a write error is not shown here.
    show(m_writeNotice, m_state.sessionKey && m_state.journalWriteError);
    m_writeText->setText(zh ? QStringLiteral("本机保存失败，字幕仍在内存。停止后请重试保存。")
                            : QStringLiteral("Local save failed. Captions remain in memory. Stop "
                                             "and retry saving."));
    paintNotice(m_writeNotice, m_writeText, WorkspaceIcons::error, tokens.warning);
    show(m_terminologyNotice, m_state.terminologyApplied);
    m_terminologyText->setText(
        zh ? QStringLiteral("术语配置已生效（服务确认，不保证每次译法）")
           : QStringLiteral("Terminology applied · acknowledged configuration, results may vary"));
    paintNotice(m_terminologyNotice, m_terminologyText, WorkspaceIcons::book, tokens.textSecondary);
    // Asks whether each notice would show if the container did. Plain isVisible is false inside a
    // hidden container, so once hidden it would never come back.
    m_notices->setVisible(m_tailNotice->isVisibleTo(m_notices) ||
                          m_writeNotice->isVisibleTo(m_notices) ||
                          m_terminologyNotice->isVisibleTo(m_notices));
}

// Runs only while there are no rows to show; the texts differ between a live session that has
// heard nothing yet and one not started.
void LiveCaptionReader::refreshEmptyState() {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    const bool zh = chinese();
    const bool live = m_state.live();
    const QColor tint = live ? tokens.danger : tokens.link;
    QColor soft = tint;
    soft.setAlphaF(0.12);
    GlyphLabel::show(m_emptyIcon, live ? WorkspaceIcons::equaliser : WorkspaceIcons::captionsFilled,
                     22, tint);
    // The ARGB form keeps the 0.12 opacity; the default name leaves alpha out and the tile would
    // be solid.
    const QString tile = QStringLiteral("QLabel { background: %1; border-radius: 14px; }")
                             .arg(soft.name(QColor::HexArgb));
    // Setting a style sheet makes Qt restyle the widget, so an unchanged one is not set again.
    if (m_emptyIcon->styleSheet() != tile) {
        m_emptyIcon->setStyleSheet(tile);
    }
    setColour(m_emptyTitle, tokens.textPrimary);
    setColour(m_emptyText, tokens.textSecondary);
    setColour(m_keyCapsLabel, tokens.textSecondary);
    if (live) {
        m_emptyTitle->setText(zh ? QStringLiteral("正在聆听…") : QStringLiteral("Listening…"));
        m_emptyText->setText(zh ? QStringLiteral("有人说话后，原文和译文会实时出现在这里。")
                                : QStringLiteral("Captions and translations appear here as soon "
                                                 "as someone speaks."));
    } else {
        m_emptyTitle->setText(zh ? QStringLiteral("准备好开始实时字幕")
                                 : QStringLiteral("Ready for live captions"));
        m_emptyText->setText(
            zh ? QStringLiteral("在左侧选择音频来源和语言，然后点击「开始转录」。字幕会实时显示在"
                                "这里，并自动保存到本机历史。")
               : QStringLiteral("Choose an audio source and languages, then select Start "
                                "Transcription. Captions appear here and are saved to local "
                                "history."));
        m_keyCapsLabel->setText(zh ? QStringLiteral("快捷开始 / 停止")
                                   : QStringLiteral("Start / stop shortcut"));
    }
    // The shortcut row is hidden while live, which is why its label is given a text only in the
    // other branch.
    m_keyCaps->setVisible(!live);
}

void LiveCaptionReader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The palettes set during the repaint belong to child widgets, so they do not send this widget
    // another palette change.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        repaintAll();
    }
}

// Only the header is refreshed here; the list adjusts its margins and last row in its own resize
// handler.
void LiveCaptionReader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_header->setChoices(m_view, m_density, chinese(), largeText());
}
