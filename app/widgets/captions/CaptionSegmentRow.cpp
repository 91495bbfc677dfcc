/*
 * Shows one caption row as a line of chips above either wrapped texts with a placeholder or a
 * bilingual reader. present() stores the row and its options, drops the cached heights, refreshes
 * the chips and texts, and then relayout() places the children from measureAt(), the same measure
 * that answers heightForWidth(). Content must be refreshed before measuring, since the measure
 * reads the chips, the placeholder and the text widgets back. With a viewport watcher, moves,
 * resizes and viewport changes run updateTexts(), which borrows text widgets from the watcher's
 * pool near the view and returns them away from it.
 */
#include "app/widgets/captions/CaptionSegmentRow.h"

#include "app/core/AppLogging.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/L10n.h"
#include "app/widgets/captions/BilingualCaptionReader.h"
#include "app/widgets/captions/CaptionChipLine.h"
#include "app/widgets/captions/CaptionLayout.h"
#include "app/widgets/captions/CaptionMetrics.h"
#include "app/widgets/captions/CaptionRowBox.h"
#include "app/widgets/captions/CaptionText.h"
#include "app/widgets/captions/CaptionViewportWatcher.h"
#include "app/widgets/captions/TextScale.h"
#include "app/widgets/session/SpeakerColor.h"

#include <QEvent>
#include <QLabel>

#include <cmath>

CaptionSegmentRow::CaptionSegmentRow(QWidget* parent)
    : QWidget(parent)
    , m_chips(new CaptionChipLine(this))
    , m_placeholder(new QLabel(this)) {
    setObjectName(QStringLiteral("caption-row"));
    // The height follows the width (heightForWidth); a fixed vertical policy would make a
    // layout take the height at whatever width the row had last as its minimum.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_placeholder->setObjectName(QStringLiteral("caption-placeholder"));
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setWordWrap(true);
    m_placeholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

CaptionSegmentRow::~CaptionSegmentRow() = default;

// Defined here because converting the QPointer needs the full reader type, which the header only
// declares ahead.
BilingualCaptionReader* CaptionSegmentRow::reader() const {
    return m_reader;
}

bool CaptionSegmentRow::chinese() const {
    return L10n::isChineseLocale(L10n::localeFor(this));
}

// Empty both for a row without a source and for a source with empty text. Shown::hasSource keeps
// the two apart, since only the first gets the pending chip.
QString CaptionSegmentRow::sourceString() const {
    return m_row && m_row->source() ? m_row->source()->text() : QString();
}

bool CaptionSegmentRow::partial() const {
    return m_row && m_row->identity().status() == CaptionStatus::partial;
}

CaptionSegmentRow::Shown CaptionSegmentRow::shownOf(const CaptionRow& row) {
    const CaptionSegment& identity = row.identity();
    return {row.translated(),         row.source() ? row.source()->text() : QString(),
            identity.status(),        row.isIncomplete(),
            row.source().has_value(), identity.speakerId(),
            identity.epoch(),         identity.audioSource()};
}

void CaptionSegmentRow::present(const CaptionRow& row, const CaptionRowOptions& options) {
    Shown shown = shownOf(row);
    // The revision is not part of Shown, so an update that raises only the revision ends here and
    // m_row keeps the older one.
    if (m_row && options == m_options && shown == m_shown) {
        return;
    }
    // The reader decision is frozen when the row stops being the live tail, so the row keeps
    // its layout while its owner has stopped following.
    if (!options.availableHeight || options.liveTail) {
        m_readerOverride.reset();
    } else if (m_options.liveTail) {
        // m_options still holds the previous options here, so this catches the call in which the
        // tail flag goes from true to false. A tail last laid out in the reader gets an override
        // of true; later calls with a height and the flag still false reach neither branch and
        // keep it.
        m_readerOverride = m_readerMode;
    }
    if (lcCaptionsShown().isDebugEnabled() && (!m_row || shown != m_shown)) {
        const CaptionSegment& identity = row.identity();
        qCDebug(lcCaptionsShown).noquote()
            << "row shows segment" << identity.id() << "revision" << identity.revision()
            << captionStatusName(identity.status()) << "text:" << shown.source;
    }
    m_row = row;
    m_shown = std::move(shown);
    m_options = options;
    m_scale = TextScale::of(this);
    m_measures = {};
    // With a watcher the texts wait for updateTexts(). Without one, or once it has been destroyed
    // and m_watcher reads null, the row makes its own.
    if (!m_watcher && !m_translation) {
        createTexts();
    }
    refreshContent();
    // This makes a parent layout ask for the height again. The explicit relayout() after it is
    // needed because no resize event comes when the size stays the same.
    updateGeometry();
    relayout();
}

void CaptionSegmentRow::refreshContent() {
    if (!m_row) {
        return;
    }
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    const bool zh = chinese();
    const CaptionSegment& identity = m_row->identity();
    const bool incomplete = m_row->isIncomplete();
    const bool noSource = !m_row->source().has_value();

    // The conditions are independent, so a row can carry several chips at once. With none, the
    // list is empty and the measure drops the chip line together with its gap.
    std::vector<CaptionChipLine::Chip> chips;
    if (m_options.showSpeaker) {
        chips.push_back({CaptionDisplay::speakerText(identity.speakerId(), identity.epoch(), zh),
                         tokens.textSecondary, true,
                         speakerColor(identity.speakerId(), tokens.brightness())});
    }
    if (m_options.showSource) {
        chips.push_back({CaptionDisplay::sourceLabel(identity.audioSource(), zh),
                         tokens.textSecondary, false, std::nullopt});
    }
    if (partial()) {
        chips.push_back({zh ? QStringLiteral("正在识别…") : QStringLiteral("Recognizing…"),
                         tokens.textTertiary, false, std::nullopt});
    }
    if (noSource) {
        chips.push_back(
            {zh ? QStringLiteral("尚未关联原文") : QStringLiteral("Source association pending"),
             tokens.textTertiary, false, std::nullopt});
    }
    if (incomplete) {
        chips.push_back({zh ? QStringLiteral("部分完成") : QStringLiteral("Partial"),
                         tokens.warning, false, std::nullopt});
    }
    m_chips->setChips(std::move(chips), m_scale);

    const QString placeholder = CaptionDisplay::translationPlaceholder(incomplete, zh);
    // Set even when a translation exists: measureAt() reads the text back from the label, and
    // relayout() hands it to the reader when the translation is empty.
    m_placeholder->setText(placeholder);
    m_placeholder->setFont(CaptionRowBox::placeholderStyle(tokens).font(m_scale));
    QPalette palette = m_placeholder->palette();
    palette.setColor(QPalette::WindowText, tokens.textTertiary);
    m_placeholder->setPalette(palette);
    fillTexts();

    // Speaker, audio source and epoch are named whatever showSpeaker and showSource say, so a row
    // without chips can still be told apart by a screen reader.
    QStringList access;
    access << (zh ? QStringLiteral("说话人 ") : QStringLiteral("Speaker ")) +
                  (identity.speakerId()
                       ? QString::number(*identity.speakerId())
                       : (zh ? QStringLiteral("未标记") : QStringLiteral("unlabeled")));
    access << identity.audioSource();
    access << (zh ? QStringLiteral("连接代次 ") : QStringLiteral("Epoch ")) +
                  QString::number(identity.epoch());
    setAccessibleName(access.join(QStringLiteral(" · ")));
}

void CaptionSegmentRow::setViewportWatcher(CaptionViewportWatcher* watcher) {
    // A present() before this call would already have given the row texts of its own, hence the
    // order the header asks for.
    m_watcher = watcher;
    connect(watcher, &CaptionViewportWatcher::viewportMoved, this, &CaptionSegmentRow::updateTexts);
}

void CaptionSegmentRow::createTexts() {
    // Taken in the reverse order of giving back, so a kept widget mostly keeps its style.
    m_source = m_watcher ? m_watcher->texts().take(this) : new CaptionText(this);
    m_translation = m_watcher ? m_watcher->texts().take(this) : new CaptionText(this);
    // Wrapped at the row's width before they get their captions, so each is shaped once.
    const int inner = std::max(1, width() - 2 * CaptionRowBox::kPaddingH);
    m_translation->setWrapWidth(inner);
    m_source->setWrapWidth(inner);
}

void CaptionSegmentRow::fillTexts() {
    if (!m_row || !m_translation) {
        return;
    }
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    // Styles go in before captions, because setCaption() applies the line height of the current
    // style while it replaces the text.
    m_translation->setStyle(CaptionDisplay::translationStyle(m_options.density, tokens), m_scale);
    m_source->setStyle(CaptionDisplay::sourceStyle(m_options.density, tokens), m_scale);
    m_translation->setCaption(m_row->translated());
    m_source->setCaption(sourceString());
}

// Guards the release in updateTexts(): a widget moved to the pool could no longer keep the user's
// selection or focus in this row.
bool CaptionSegmentRow::textsInUse() const {
    for (const CaptionText* text : {m_translation, m_source}) {
        if (text && (text->hasSelection() || text->hasFocus())) {
            return true;
        }
    }
    return false;
}

bool CaptionSegmentRow::updateTexts() {
    // Until its owner's layout places it, a row has its default geometry (shown, it gets a
    // resize to that size too): where that lies says nothing about the view.
    if (!m_watcher || !testAttribute(Qt::WA_Resized)) {
        return false;
    }
    const bool near = m_watcher->isNear(this);
    // A pooled widget arrives hidden, as setParent() hides it, and relayout() decides whether it
    // is shown. Filling comes first so that the measure can use these widgets; true tells
    // resizeEvent() that the layout is done.
    if (near && !m_translation) {
        createTexts();
        fillTexts();
        relayout();
        return true;
    }
    // No relayout follows the release, since the measured heights hold without the widgets. Texts
    // in use stay until a later move, resize or viewport change finds them idle.
    if (!near && m_translation && !textsInUse()) {
        m_watcher->texts().giveBack(m_translation);
        m_watcher->texts().giveBack(m_source);
        m_translation = nullptr;
        m_source = nullptr;
    }
    return false;
}

void CaptionSegmentRow::relayout() {
    if (!m_row) {
        return;
    }
    // Refers into the measure cache. The heightForWidth() call further down asks at the same
    // width, so it finds this entry and overwrites nothing.
    const Measure& m = measureAt(width());
    m_readerMode = m.reader;
    const int inner = std::max(1, width() - 2 * CaptionRowBox::kPaddingH);
    int top = CaptionRowBox::kPaddingV;
    m_chips->setVisible(m.chipLine);
    if (m.chipLine) {
        m_chips->setGeometry(CaptionRowBox::kPaddingH, top, inner,
                             static_cast<int>(std::ceil(m.chipHeight)));
        top += static_cast<int>(std::ceil(m.chipHeight)) + CaptionRowBox::kChipGapBelow;
    }
    const QString translated = m_row->translated();
    const QString source = sourceString();
    if (m.reader) {
        if (m_translation) {
            m_translation->hide();
            m_source->hide();
        }
        m_placeholder->hide();
        if (!m_reader) {
            // The key is read once, when the reader is first needed, and later rows do not renew
            // it, so the widget must stay with one row identity.
            const QString key = m_row->identity().key();
            m_reader = new BilingualCaptionReader(QStringLiteral("main-translation:") + key,
                                                  QStringLiteral("main-source:") + key, this);
            m_reader->setObjectName(QStringLiteral("caption-row-reader"));
            m_reader->setSegmentKey(key);
            connect(m_reader, &BilingualCaptionReader::reviewStarted, this,
                    &CaptionSegmentRow::reviewStarted);
        }
        const OrvantaTokens tokens = OrvantaTokens::of(this);
        m_reader->setShowLabels(true);
        m_reader->setShowSource(true);
        m_reader->setLabelColor(tokens.textSecondary);
        m_reader->setStyles(CaptionDisplay::translationStyle(m_options.density, tokens),
                            CaptionDisplay::sourceStyle(m_options.density, tokens));
        m_reader->setTexts(translated.isEmpty() ? m_placeholder->text() : translated, source);
        m_reader->setFollow(m_options.liveTail);
        // With a chip line of 20 pixels, top is 10 + 20 + 6 = 36, and a row of 300 leaves the
        // reader 300 - 36 - 10 = 254. The floor of 0 covers a row too short for its paddings and
        // chips.
        m_reader->setGeometry(
            CaptionRowBox::kPaddingH, top, inner,
            std::max(0, heightForWidth(width()) - top - CaptionRowBox::kPaddingV));
        m_reader->show();
        return;
    }
    // Hidden rather than deleted, so the same reader serves again if the texts outgrow the height
    // once more.
    if (m_reader) {
        m_reader->hide();
    }
    const bool showTranslation = m_options.view != CaptionView::original;
    const bool showSource = m_options.view != CaptionView::translation && !source.isEmpty();
    const int translationHeight = static_cast<int>(std::ceil(m.translationHeight));
    if (m_translation) {
        m_translation->setVisible(showTranslation && !translated.isEmpty());
        m_source->setVisible(showSource);
    }
    m_placeholder->setVisible(showTranslation && translated.isEmpty());
    if (showTranslation) {
        // Null when there is a translation but the row holds no text widgets. top still advances
        // by the measured height, so the source's place does not depend on them.
        QWidget* shown = translated.isEmpty() ? static_cast<QWidget*>(m_placeholder)
                                              : static_cast<QWidget*>(m_translation);
        if (shown && shown == m_translation) {
            m_translation->setWrapWidth(inner);
        }
        if (shown) {
            shown->setGeometry(CaptionRowBox::kPaddingH, top, inner, translationHeight);
        }
        top += translationHeight + (showSource ? CaptionRowBox::kTextGap : 0);
    }
    if (showSource && m_source) {
        m_source->setWrapWidth(inner);
        m_source->setGeometry(CaptionRowBox::kPaddingH, top, inner,
                              static_cast<int>(std::ceil(m.sourceHeight)));
    }
}

void CaptionSegmentRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // updateTexts() answers true only after running relayout() itself, so a resize lays the row
    // out once.
    if (!updateTexts()) {
        relayout();
    }
}

void CaptionSegmentRow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A move leaves the width alone, so only the distance to the view can have changed.
    updateTexts();
}

void CaptionSegmentRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_row) {
        // Chip labels and the placeholder change length with the language, so heights measured
        // before no longer hold.
        m_measures = {};
        refreshContent();
        updateGeometry();
        relayout();
    }
}
