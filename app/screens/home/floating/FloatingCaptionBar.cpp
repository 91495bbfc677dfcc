/*
 * Holds the bar's state and redraws everything from it: each setter, menu choice or hover change
 * stores a value and calls refresh(), which updates the header, the reader and the empty text
 * together. While following, the bar shows the last of the live rows; pausing keeps a copy of the
 * rows and shows the last of that copy until following resumes. After each refresh or layout
 * change, a signature of the inputs decides whether to measure again and report the window
 * heights. Requests such as returning, hiding or starting go out as signals for the owner to carry
 * out.
 */
#include "app/screens/home/floating/FloatingCaptionBar.h"

#include "app/core/AppLogging.h"
#include "app/design_system/FixedBrightness.h"
#include "app/design_system/FloatingBarColours.h"
#include "app/design_system/MenuLook.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/L10n.h"
#include "app/screens/home/floating/FloatingBarHeader.h"
#include "app/screens/home/floating/FloatingBarTexts.h"
#include "app/widgets/captions/BilingualCaptionReader.h"
#include "app/widgets/captions/CaptionDisplay.h"
#include "app/widgets/captions/CaptionMetrics.h"
#include "app/widgets/captions/TextScale.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kMenuEntryHeight = 48;

CaptionTextStyle floatingTranslationStyle(double fontSize) {
    return {fontSize, QFont::Normal, 15.0 / 11.0, FloatingBarColours::translation()};
}

// The source text keeps size 16; the text size chosen in the menu applies to the translation.
CaptionTextStyle floatingSourceStyle() {
    return {16, QFont::Normal, 1.4375, FloatingBarColours::text()};
}

} // namespace

FloatingCaptionBar::FloatingCaptionBar(double fontSize, bool showOriginal, QWidget* parent)
    : QWidget(parent)
    , m_fontSize(fontSize)
    , m_showOriginal(showOriginal)
    , m_header(new FloatingBarHeader(this))
    , m_noticeBox(new QScrollArea(this))
    , m_captionArea(new QWidget(this))
    , m_empty(new QLabel(m_captionArea))
    , m_reader(new BilingualCaptionReader(QStringLiteral("floating-translation"),
                                          QStringLiteral("floating-source"), m_captionArea))
    , m_menu(new QMenu(this)) {
    setObjectName(QStringLiteral("floating-caption-bar"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Always the dark theme, whatever the application's, with the bar's own text colour.
    FixedBrightness::apply(this, Brightness::dark);
    OrvantaTokens tokens = OrvantaTokens::dark();
    tokens.textPrimary = FloatingBarColours::text();
    OrvantaTokens::attach(this, tokens);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, FloatingBarColours::text());
    palette.setColor(QPalette::Text, FloatingBarColours::text());
    setPalette(palette);

    // The menu is dark like the bar, with entries of the height the bar's design gives them.
    FixedBrightness::apply(m_menu, Brightness::dark);
    MenuLook::setItemHeight(m_menu, kMenuEntryHeight);

    m_noticeBox->setObjectName(QStringLiteral("floating-notice"));
    m_noticeBox->setFrameShape(QFrame::NoFrame);
    m_noticeBox->setWidgetResizable(true);
    // Without its own background the notice area lets the bar's painted background show through.
    m_noticeBox->viewport()->setAutoFillBackground(false);
    m_noticeBox->setContentsMargins(16, 0, 16, 0);
    m_noticeBox->hide();

    m_empty->setObjectName(QStringLiteral("floating-empty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont emptyFont = m_empty->font();
    emptyFont.setPixelSize(16);
    m_empty->setFont(emptyFont);
    QPalette secondary = m_empty->palette();
    secondary.setColor(QPalette::WindowText, FloatingBarColours::secondary());
    m_empty->setPalette(secondary);
    m_reader->setObjectName(QStringLiteral("floating-bilingual-reader"));
    m_reader->setShowLabels(false);
    m_reader->setLabelColor(FloatingBarColours::secondary());
    // Scrolling back or any other review the reader reports freezes the rows, so that new captions
    // do not replace the text being read.
    connect(m_reader, &BilingualCaptionReader::reviewStarted, this,
            &FloatingCaptionBar::pauseFollow);

    auto* layout = new QVBoxLayout(this);
    // One pixel on each side keeps the children off the border that paintEvent draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_noticeBox);
    // The caption area has no layout of its own: relayoutBody() gives the empty text and the
    // reader the same rectangle, and refresh() shows one of the two.
    layout->addWidget(m_captionArea, 1);

    connect(m_header, &FloatingBarHeader::followPressed, this, &FloatingCaptionBar::toggleFollow);
    connect(m_header, &FloatingBarHeader::returnPressed, this, [this] {
        if (!m_returnBlocked) {
            Q_EMIT returnRequested();
        }
    });
    connect(m_header, &FloatingBarHeader::startStopPressed, this, [this] {
        if (!m_busy) {
            Q_EMIT startStopRequested();
        }
    });
    connect(m_header, &FloatingBarHeader::dragStarted, this, &FloatingCaptionBar::dragRequested);
    connect(m_header, &FloatingBarHeader::menuPressed, this, [this] {
        QMenu* shown = menu();
        QToolButton* button = m_header->menuButton();
        shown->popup(button->mapToGlobal(QPoint(0, button->height())));
    });

    const auto bind = [this](QKeySequence keys, bool repeat, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        // The shortcuts work while the bar or one of its children has the focus, which is why
        // showEvent() takes it.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(repeat);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // Shortcuts bypass the header's buttons, so a disabled button does not stop them; the blocked
    // and busy flags have to be tested here as well.
    bind(QKeySequence(Qt::Key_Escape), true, [this] {
        if (!m_returnBlocked) {
            Q_EMIT returnRequested();
        }
    });
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), true, [this] {
        if (!m_busy) {
            Q_EMIT startStopRequested();
        }
    });
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), true, [this] { toggleFollow(); });
    // Last, because it writes to the children and to the layout set up above.
    refresh();
}

FloatingCaptionBar::~FloatingCaptionBar() = default;

BilingualCaptionReader* FloatingCaptionBar::reader() const {
    return m_reader;
}

bool FloatingCaptionBar::chinese() const {
    return L10n::isChineseLocale(L10n::localeFor(this));
}

// New rows are stored even while paused. The frozen copy stays on screen, and resuming jumps
// straight to the newest row.
void FloatingCaptionBar::setRows(const CaptionRowList& rows) {
    m_rows = rows;
    refresh();
}

void FloatingCaptionBar::setRunning(bool running) {
    if (running != m_running) {
        m_running = running;
        refresh();
    }
}

void FloatingCaptionBar::setBusy(bool busy) {
    if (busy != m_busy) {
        m_busy = busy;
        refresh();
    }
}

void FloatingCaptionBar::setReturnBlocked(bool blocked) {
    if (blocked != m_returnBlocked) {
        m_returnBlocked = blocked;
        refresh();
    }
}

// The bar takes the notice over and deletes it once another one, or null, replaces it. Passing the
// same widget again keeps it and just updates the identity, which is part of the layout signature.
void FloatingCaptionBar::setNotice(QWidget* notice, const QString& identity) {
    if (m_notice && m_notice != notice) {
        m_notice->deleteLater();
    }
    m_notice = notice;
    m_noticeIdentity = notice ? identity : QString();
    if (notice) {
        qCDebug(lcNoticesShown).noquote() << "floating bar shows notice" << identity;
        m_noticeBox->setWidget(notice);
    } else {
        qCDebug(lcNoticesShown) << "floating bar shows no notice";
        // takeWidget() detaches the old notice without deleting it, so the deleteLater() above is
        // what frees it.
        m_noticeBox->takeWidget();
    }
    m_noticeBox->setVisible(notice != nullptr);
    relayoutBody();
    checkLayoutSignature();
}

// Returns a copy, so a caller's rows stay valid when the live or frozen list changes.
CaptionRowList FloatingCaptionBar::shownRows() const {
    return m_frozen ? *m_frozen : m_rows;
}

std::optional<CaptionRow> FloatingCaptionBar::shownRow() const {
    const CaptionRowList rows = shownRows();
    if (rows.empty()) {
        return std::nullopt;
    }
    return rows.back();
}

QString FloatingCaptionBar::statusText() const {
    const std::optional<CaptionRow> row = shownRow();
    return FloatingBarTexts::status(paused(), m_running, row ? &*row : nullptr, chinese());
}

void FloatingCaptionBar::restart(double fontSize, bool showOriginal) {
    m_fontSize = fontSize;
    m_showOriginal = showOriginal;
    // Heights are reported again for the new state.
    m_lastLayout.clear();
    setFrozen(std::nullopt);
}

// Does nothing when already paused, so a second report from the reader cannot swap the rows under
// review for newer ones.
void FloatingCaptionBar::pauseFollow() {
    if (!m_frozen) {
        setFrozen(m_rows);
    }
}

void FloatingCaptionBar::toggleFollow() {
    setFrozen(m_frozen ? std::nullopt : std::optional<CaptionRowList>(m_rows));
}

// The single place where following and pausing change. The log line is written on a real change,
// but the refresh runs each time because restart() relies on it for its new size and source
// setting.
void FloatingCaptionBar::setFrozen(std::optional<CaptionRowList> frozen) {
    if (frozen.has_value() != m_frozen.has_value()) {
        qCDebug(lcCaptionsShown) << (frozen ? "floating bar paused" : "floating bar follows");
    }
    m_frozen = std::move(frozen);
    refresh();
}

// Safe to call repeatedly with the same state. The header comes first because the signature at the
// end reads whether it is stacked. With no rows, the reader is hidden and keeps its previous
// content.
void FloatingCaptionBar::refresh() {
    const bool zh = chinese();
    m_header->present({statusText(), paused(), m_running, m_busy, m_returnBlocked, m_hovering, zh});
    const std::optional<CaptionRow> row = shownRow();
    m_empty->setVisible(!row);
    m_reader->setVisible(row.has_value());
    m_empty->setText(zh ? QStringLiteral("字幕将在这里显示")
                        : QStringLiteral("Captions will appear here"));
    if (row) {
        const QString translated = row->translated();
        m_reader->setSegmentKey(row->identity().key());
        m_reader->setStyles(floatingTranslationStyle(m_fontSize), floatingSourceStyle());
        m_reader->setShowSource(m_showOriginal);
        // An empty translation is replaced by a placeholder that depends on whether the row is
        // incomplete; a row without a source passes an empty source text.
        m_reader->setTexts(translated.isEmpty()
                               ? CaptionDisplay::translationPlaceholder(row->isIncomplete(), zh)
                               : translated,
                           row->source() ? row->source()->text() : QString());
        m_reader->setFollow(!paused());
        logShown(row->identity());
    }
    relayoutBody();
    checkLayoutSignature();
}

void FloatingCaptionBar::logShown(const CaptionSegment& segment) {
    const QString shown = segment.id() + QLatin1Char('#') + QString::number(segment.revision());
    // Logs a revision once while it stays on screen. A hidden bar does not record it either, so a
    // later refresh with the bar visible can still log it.
    if (!isVisible() || shown == m_loggedRevision) {
        return;
    }
    m_loggedRevision = shown;
    qCDebug(lcCaptionsShown).noquote()
        << "floating bar shows segment" << segment.id() << "revision" << segment.revision();
}

// Rebuilds the entries on each call so that labels, tick and enabled states match the current
// state. The bar keeps ownership of the returned menu, and actions from an earlier call are gone
// after clear().
QMenu* FloatingCaptionBar::menu() {
    const bool zh = chinese();
    const std::optional<CaptionRow> row = shownRow();
    m_menu->clear();
    const auto add = [this](const QString& value, const QString& text, const QString& identity) {
        QAction* action = m_menu->addAction(text);
        action->setData(value);
        if (!identity.isEmpty()) {
            action->setObjectName(identity);
        }
        connect(action, &QAction::triggered, this, [this, value] { chooseMenuEntry(value); });
        return action;
    };
    // The first entry is information, not a command; disabled, it cannot be triggered.
    add(QStringLiteral("state"), FloatingBarTexts::stateEntry(m_running, row ? &*row : nullptr, zh),
        {})
        ->setEnabled(false);
    add(QStringLiteral("follow"),
        paused() ? (zh ? QStringLiteral("回到最新") : QStringLiteral("Back to latest"))
                 : (zh ? QStringLiteral("暂停跟随") : QStringLiteral("Pause follow")),
        QStringLiteral("floating-follow-menu"));
    for (int size : kFontSizes) {
        QString text =
            (zh ? QStringLiteral("字号 ") : QStringLiteral("Text size ")) + QString::number(size);
        // Rounding lets a fractional size tick a whole-number entry: 17.6 ticks 18.
        if (std::lround(m_fontSize) == size) {
            text += QStringLiteral(" ✓");
        }
        add(QString::number(size), text, {});
    }
    add(QStringLiteral("original"),
        m_showOriginal ? (zh ? QStringLiteral("收起原文") : QStringLiteral("Collapse original"))
                       : (zh ? QStringLiteral("显示原文") : QStringLiteral("Show original")),
        QStringLiteral("floating-original"));
    add(QStringLiteral("compact"),
        zh ? QStringLiteral("紧凑窗口") : QStringLiteral("Compact window"), {});
    add(QStringLiteral("expand"),
        zh ? QStringLiteral("扩展阅读区域") : QStringLiteral("Expand reading area"), {});
    add(QStringLiteral("hide"),
        zh ? QStringLiteral("隐藏字幕 · 转录继续")
           : QStringLiteral("Hide captions · recording continues"),
        QStringLiteral("floating-hide"));
    add(QStringLiteral("return"),
        zh ? QStringLiteral("回到主窗口") : QStringLiteral("Return to window"), {})
        ->setEnabled(!m_returnBlocked);
    return m_menu;
}

// Values that name no command are read as a text size, so "18" sets 18 and text that is not a
// number is ignored. The size and source branches refresh before they emit, so a listener finds
// the bar already up to date.
void FloatingCaptionBar::chooseMenuEntry(const QString& value) {
    if (value == QLatin1String("return")) {
        // Tested again because returning can become blocked while the menu is open, after its
        // entry was enabled.
        if (!m_returnBlocked) {
            Q_EMIT returnRequested();
        }
    } else if (value == QLatin1String("follow")) {
        toggleFollow();
    } else if (value == QLatin1String("original")) {
        m_showOriginal = !m_showOriginal;
        refresh();
        Q_EMIT showOriginalChanged(m_showOriginal);
    } else if (value == QLatin1String("hide")) {
        Q_EMIT hideRequested();
    } else if (value == QLatin1String("compact")) {
        Q_EMIT compactRequested();
    } else if (value == QLatin1String("expand")) {
        Q_EMIT expandRequested();
    } else {
        bool ok = false;
        const double size = value.toDouble(&ok);
        if (ok) {
            m_fontSize = size;
            refresh();
            Q_EMIT fontSizeChanged(size);
        }
    }
}

void FloatingCaptionBar::relayoutBody() {
    // The notice box is at most a fifth of the bar; the captions take the rest.
    if (m_notice) {
        const int wanted = m_notice->sizeHint().height();
        // The maximum is set first because the minimum is capped by it. In a bar 300 high the
        // limit is 60: a notice that wants 80 gets 60 and scrolls, while one that wants 40 can
        // take from 40 to 60.
        m_noticeBox->setMaximumHeight(std::max(0, static_cast<int>(0.2 * height())));
        m_noticeBox->setMinimumHeight(std::min(wanted, m_noticeBox->maximumHeight()));
    }
    // The margins are 18 at the sides, 2 above and 6 below, so a caption area of 400 by 200 leaves
    // 364 by 192 for the text.
    const QRect area = m_captionArea->rect().adjusted(18, 2, -18, -6);
    m_empty->setGeometry(area);
    m_reader->setGeometry(area);
}

// Lists the inputs that should bring a new height report. The bar's own height is left out: the
// owner may answer a report by resizing the window, and that alone must not lead to another one.
// An input added to measure() that can change by itself belongs here too.
void FloatingCaptionBar::checkLayoutSignature() {
    const QString signature =
        QStringList{QString::number(width()), QString::number(12 * TextScale::of(this)),
                    QString::number(m_fontSize), QString::number(m_showOriginal),
                    QString::number(m_header->isStacked()), QString::number(paused()),
                    QString::number(m_returnBlocked), m_noticeIdentity,
                    // The notice's own height too: its text can change under one identity.
                    QString::number(m_notice ? m_notice->sizeHint().height() : 0), statusText(),
                    QString::number(chinese())}
            .join(QChar(0x1F));
    if (signature == m_lastLayout) {
        return;
    }
    m_lastLayout = signature;
    // Several changes in one turn of the event loop share a single measurement, which reads the
    // state as it is by then.
    if (!m_measureQueued) {
        m_measureQueued = true;
        // After the layout of this turn, as after the frame; nothing if the bar is gone.
        QTimer::singleShot(0, this, &FloatingCaptionBar::measure);
    }
}

void FloatingCaptionBar::measure() {
    // Reset before the signals below, so that a change made by their receivers can queue the next
    // measurement.
    m_measureQueued = false;
    const double scale = TextScale::of(this);
    // A header that has no height yet counts as 44, the minimum height of its menu button.
    const double header = m_header->height() > 0 ? m_header->height() : 44;
    // A hidden notice box counts as 0, whatever height it last had.
    const double notice = m_noticeBox->isVisible() ? m_noticeBox->height() : 0;
    const double labelLine = CaptionMetrics::lineHeight(
        BilingualCaptionReader::labelStyle(FloatingBarColours::secondary()), scale);
    const FloatingBarTexts::Heights heights = FloatingBarTexts::heights(
        header, notice, labelLine,
        CaptionMetrics::lineHeight(floatingTranslationStyle(m_fontSize), scale, true),
        CaptionMetrics::lineHeight(floatingSourceStyle(), scale, true), m_showOriginal);
    Q_EMIT readingHeightChanged(heights.readingHeight);
    Q_EMIT ensureReadingHeight(heights.ensureHeight);
}

void FloatingCaptionBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayoutBody();
    checkLayoutSignature();
}

bool FloatingCaptionBar::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A child's size hint, such as the notice's, can change while the bar keeps its size, and a
    // layout request is the sign of that. After a language change, refresh() has already done both
    // steps; the repeat finds an equal signature and queues nothing.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::LanguageChange) {
        if (event->type() == QEvent::LanguageChange) {
            refresh();
        }
        relayoutBody();
        checkLayoutSignature();
    }
    return handled;
}

void FloatingCaptionBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void FloatingCaptionBar::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The hover flag reaches the header through refresh(), which brings it back to full opacity
    // while the pointer is over the bar.
    m_hovering = true;
    refresh();
}

void FloatingCaptionBar::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hovering = false;
    refresh();
}

void FloatingCaptionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outer;
    // Insetting by half a pixel centres the one-pixel pen on the outermost pixels, so the border
    // is neither cut off nor blurred across two rows. The corners outside the curve are left
    // unpainted.
    outer.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.setPen(QPen(FloatingBarColours::border(), 1));
    painter.setBrush(FloatingBarColours::background());
    painter.drawPath(outer);
}
