/*
 * Builds the session controls once and then redraws them from a copy of the state. present()
 * stores that copy and calls refresh(), which rewrites texts, colours, values and enabled flags
 * and ends in arrange(), where the failure box gets its height and the action buttons are pinned
 * at the bottom or moved into the scrolled column. User choices go out as signals and do not alter
 * the stored state, so a choice becomes part of it only when the owner presents a new one.
 */
#include "app/screens/home/session/SessionConfigurationPanel.h"

#include "app/design_system/ButtonVariant.h"
#include "app/design_system/ContrastText.h"
#include "app/design_system/GlyphLabel.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/WorkspaceIcons.h"
#include "app/gen_l10n/L10n.h"
#include "app/screens/home/session/StartFailureFeedback.h"
#include "app/widgets/captions/TextScale.h"
#include "app/widgets/session/CompactDropdownField.h"
#include "app/widgets/session/SegmentedChoice.h"
#include "app/widgets/session/SessionAlert.h"
#include "app/widgets/session/SessionSectionLabel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Plain text format keeps markup in a string from being interpreted, and word wrap lets a long
// translation grow downwards in the narrow panel. The text itself is left to refresh().
QLabel* panelLabel(QWidget* parent, int pixelSize, const char* name = nullptr) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    if (name) {
        label->setObjectName(QString::fromLatin1(name));
    }
    return label;
}

// Changes a copy of the widget's palette, so the other roles stay as they were. Both text roles
// are set because labels draw with WindowText and buttons with ButtonText.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// The framed box that holds the From and To selectors, with a divider between them.
class LanguageBox : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        const OrvantaTokens tokens = OrvantaTokens::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(tokens.border, 0.5));
        painter.setBrush(tokens.surfaceRaised);
        // The outline is centred on the rectangle's edge, so the half-pixel inset keeps its outer
        // half inside the widget instead of being clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // The line falls between the two fields because the box's layout has equal margins above
        // and below them and a one-pixel gap in the middle.
        painter.fillRect(QRectF(12, height() / 2.0, width() - 24, 1), tokens.divider);
    }
};

} // namespace

SessionConfigurationPanel::SessionConfigurationPanel(QWidget* parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_settings(new QWidget)
    , m_actions(new QWidget) {
    setObjectName(QStringLiteral("workspace-configuration"));
    m_scroll->setObjectName(QStringLiteral("session-configuration-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto* settings = new QVBoxLayout(m_settings);
    settings->setContentsMargins(16, 18, 16, 12);
    settings->setSpacing(8);
    buildSettings(settings);
    auto* actions = new QVBoxLayout(m_actions);
    actions->setContentsMargins(16, 12, 16, 16);
    actions->setSpacing(10);
    buildActions(actions);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The order in this column matters: settings at index 0, gap at 1, stretch at 2. arrange()
    // inserts the unpinned actions at index 2, which puts them after the gap and before the
    // stretch.
    column->addWidget(m_settings);
    m_gap = new QWidget(content);
    m_gap->setFixedHeight(24);
    column->addWidget(m_gap);
    column->addStretch(1);
    m_scroll->setWidget(content);

    auto* layout = new QVBoxLayout(this);
    // The one-pixel right margin keeps the children off the divider that paintEvent() draws along
    // that edge.
    layout->setContentsMargins(0, 0, 1, 0);
    layout->setSpacing(0);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_actions);
    // This has to come last: refresh() writes to the controls made by both build methods, and
    // arrange() looks up the two layouts installed above.
    present(m_state);
}

// Creates and connects the setting controls without giving them any wording. refresh() supplies
// the texts, so a language change needs no rebuilding.
void SessionConfigurationPanel::buildSettings(QVBoxLayout* column) {
    m_heading = panelLabel(m_settings, 16, "session-heading");
    QFont bold = m_heading->font();
    bold.setWeight(QFont::DemiBold);
    m_heading->setFont(bold);
    column->addWidget(m_heading);
    column->addSpacing(6);

    m_audioLabel = new SessionSectionLabel(m_settings);
    m_audio = new SegmentedChoice(m_settings);
    m_audioHint = panelLabel(m_settings, 12, "session-audio-hint");
    // The value of an option is a bool: true for system audio, false for a microphone.
    // chooseAudio() turns it into the index of an actual source.
    connect(m_audio, &SegmentedChoice::changed, this,
            [this](const QVariant& value) { chooseAudio(value.toBool()); });
    column->addWidget(m_audioLabel);
    column->addWidget(m_audio);
    column->addWidget(m_audioHint);
    column->addSpacing(8);

    m_languagesLabel = new SessionSectionLabel(m_settings);
    auto* box = new LanguageBox(m_settings);
    m_from = new CompactDropdownField(true, box);
    m_from->setObjectName(QStringLiteral("session-source-language"));
    m_to = new CompactDropdownField(true, box);
    m_to->setObjectName(QStringLiteral("session-target-language"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(2, 2, 2, 2);
    boxLayout->setSpacing(1);
    boxLayout->addWidget(m_from);
    boxLayout->addWidget(m_to);
    connect(m_from, &CompactDropdownField::chosen, this,
            [this](const QVariant& code) { Q_EMIT sourceLanguageChosen(code.toString()); });
    connect(m_to, &CompactDropdownField::chosen, this,
            [this](const QVariant& code) { Q_EMIT targetLanguageChosen(code.toString()); });
    column->addWidget(m_languagesLabel);
    column->addWidget(box);
    column->addSpacing(8);

    m_presetLabel = new SessionSectionLabel(m_settings);
    m_manage = new QPushButton;
    m_manage->setObjectName(QStringLiteral("session-manage-presets"));
    setButtonVariant(m_manage, ButtonVariant::text);
    m_manage->setCursor(Qt::PointingHandCursor);
    m_presetLabel->setTrailing(m_manage);
    connect(m_manage, &QPushButton::clicked, this,
            &SessionConfigurationPanel::managePresetsRequested);
    // One container holds the progress bar, the error and the selector, so refresh() can hide all
    // three at once when nobody is signed in and otherwise show the one that fits the loading
    // state.
    m_presetArea = new QWidget(m_settings);
    m_presetArea->setObjectName(QStringLiteral("session-terminology-preset"));
    m_presetLoading = new QProgressBar(m_presetArea);
    // An empty range makes the bar show endless activity, as there is no measured progress to
    // report.
    m_presetLoading->setRange(0, 0);
    m_presetLoading->setTextVisible(false);
    m_presetLoading->setMaximumHeight(3);
    m_presetError = panelLabel(m_presetArea, 12, "session-presets-error");
    m_preset = new CompactDropdownField(false, m_presetArea);
    m_preset->setObjectName(QStringLiteral("session-terminology-selector"));
    connect(m_preset, &CompactDropdownField::chosen, this,
            &SessionConfigurationPanel::presetChosen);
    auto* presetLayout = new QVBoxLayout(m_presetArea);
    presetLayout->setContentsMargins(0, 0, 0, 0);
    presetLayout->addWidget(m_presetLoading);
    presetLayout->addWidget(m_presetError);
    presetLayout->addWidget(m_preset);
    column->addWidget(m_presetLabel);
    column->addWidget(m_presetArea);
}

void SessionConfigurationPanel::buildActions(QVBoxLayout* column) {
    m_feedback = new StartFailureFeedback;
    m_alert = new SessionAlert(m_feedback, false);
    // The alert sits in its own scroll area so that a long failure text scrolls there instead of
    // pushing the buttons away. arrange() sets the limits of its height.
    m_alertBox = new QScrollArea(m_actions);
    m_alertBox->setObjectName(QStringLiteral("session-failure-box"));
    m_alertBox->setFrameShape(QFrame::NoFrame);
    m_alertBox->setWidgetResizable(true);
    m_alertBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_alertBox->viewport()->setAutoFillBackground(false);
    m_alertBox->setWidget(m_alert);

    m_retry = new QPushButton(m_actions);
    m_retry->setObjectName(QStringLiteral("retry-history-save"));
    m_retry->setFlat(true);
    connect(m_retry, &QPushButton::clicked, this, &SessionConfigurationPanel::retrySaveRequested);

    m_startStop = new QPushButton(m_actions);
    m_startStop->setObjectName(QStringLiteral("session-start-stop"));
    m_startStop->setMinimumHeight(40);
    m_startStop->setCursor(Qt::PointingHandCursor);
    // The start/stop shortcut as this desktop writes it.
    m_startStop->setToolTip(
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S).toString(QKeySequence::NativeText));
    // Start and stop share one signal that carries no direction; the owner has to tell from its
    // own state which of them the press means.
    connect(m_startStop, &QPushButton::clicked, this,
            &SessionConfigurationPanel::startStopRequested);

    m_floating = new QPushButton(m_actions);
    m_floating->setObjectName(QStringLiteral("session-open-floating"));
    m_floating->setMinimumHeight(44);
    m_floating->setCursor(Qt::PointingHandCursor);
    connect(m_floating, &QPushButton::clicked, this, &SessionConfigurationPanel::floatingRequested);

    m_lock = new QWidget(m_actions);
    m_lockIcon = panelLabel(m_lock, 12, "session-lock-icon");
    m_lockIcon->setWordWrap(false);
    m_lockNote = panelLabel(m_lock, 12, "session-lock-note");
    auto* lockRow = new QHBoxLayout(m_lock);
    lockRow->setContentsMargins(0, 0, 0, 0);
    lockRow->setSpacing(5);
    // This stretch and the one after the note take equal shares of the spare width, which centres
    // the icon and text as a pair.
    lockRow->addStretch(1);
    lockRow->addWidget(m_lockIcon, 0, Qt::AlignTop);
    lockRow->addWidget(m_lockNote);
    lockRow->addStretch(1);

    column->addWidget(m_alertBox);
    column->addWidget(m_retry);
    column->addWidget(m_startStop);
    column->addWidget(m_floating);
    column->addWidget(m_lock);
}

bool SessionConfigurationPanel::chinese() const {
    return L10n::isChineseLocale(L10n::localeFor(this));
}

// Compares a 15-pixel text after scaling with 18 pixels. A scale of 1.1 gives 16.5 and is not
// large; 1.25 gives 18.75 and is. Large text stacks the audio options and unpins the actions.
bool SessionConfigurationPanel::largeText() const {
    return 15 * TextScale::of(this) > 18;
}

void SessionConfigurationPanel::present(const SessionPanelState& state) {
    // Stored before the redraw because refresh() reads the copy, as do later presses and the
    // redraws caused by language or theme changes.
    m_state = state;
    refresh();
}

// Turns the two-way choice into a source index. For a microphone, the entry matching the selected
// device id wins, otherwise the first microphone in the list. With microphones 3 and 5, a selected
// id of 5 gives 5, while an id of 9 or none gives 3. With no microphone nothing is emitted.
void SessionConfigurationPanel::chooseAudio(bool system) {
    if (system) {
        Q_EMIT audioSourceChosen(AudioSourceEntry::kSystemAudioIndex);
        return;
    }
    std::optional<int> chosen;
    for (const AudioSourceEntry& entry : m_state.audioSources) {
        if (entry.isSystemAudio()) {
            continue;
        }
        // Remembers the first microphone as the fallback; the loop goes on because the selected
        // device may come later.
        if (!chosen) {
            chosen = entry.index;
        }
        if (m_state.selectedInputDeviceId && entry.index == *m_state.selectedInputDeviceId) {
            chosen = entry.index;
            break;
        }
    }
    if (chosen) {
        Q_EMIT audioSourceChosen(*chosen);
    }
}

// Rewrites the controls from m_state without adding or connecting anything, so it can run again at
// will: for a new state, a new language or a new palette.
void SessionConfigurationPanel::refresh() {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    const bool zh = chinese();
    const bool locked = m_state.locked();
    const auto pick = [this](const char16_t* en, const char16_t* zh) {
        return L10n::pickForLocaleOf(this, QString::fromUtf16(en), QString::fromUtf16(zh));
    };
    const auto pickTable = [this](const char16_t* en, const char16_t* zh) {
        return L10n::pickFor(this, QString::fromUtf16(en), QString::fromUtf16(zh));
    };
    m_heading->setText(pick(u"Session", u"会话设置"));

    // Audio source.
    m_audioLabel->setLabel(pick(u"Audio source", u"音频来源"));
    // Without a microphone the option is offered as disabled, in line with chooseAudio(), which
    // would have no index to report.
    const bool hasMicrophone =
        std::any_of(m_state.audioSources.begin(), m_state.audioSources.end(),
                    [](const AudioSourceEntry& e) { return !e.isSystemAudio(); });
    m_audio->setOptions({{true, pick(u"System audio", u"系统音频"), WorkspaceIcons::speaker,
                          QStringLiteral("session-audio-system"), true},
                         {false, pick(u"Microphone", u"麦克风"), WorkspaceIcons::microphone,
                          QStringLiteral("session-audio-microphone"), hasMicrophone}});
    m_audio->setVertical(largeText());
    // An invalid QVariant stands for no selection. Passing false instead would claim that a
    // microphone is selected.
    m_audio->setSelected(m_state.selectedSource ? QVariant(m_state.selectedSource->isSystemAudio())
                                                : QVariant());
    m_audio->setInteractive(!locked);
    m_audioHint->setVisible(m_state.selectedSource.has_value());
    if (m_state.selectedSource) {
        m_audioHint->setText(
            m_state.selectedSource->isSystemAudio()
                ? pick(u"Captures what this computer plays, such as meetings and "
                       u"videos",
                       u"采集电脑正在播放的会议或视频声音")
                : pick(u"Uses the current system default input", u"使用当前系统默认输入"));
    }
    setTextColour(m_audioHint, tokens.textSecondary);

    // Languages.
    const QColor itemColour = locked ? tokens.textSecondary : tokens.textPrimary;
    m_languagesLabel->setLabel(pick(u"Languages", u"语言"));
    std::vector<CompactDropdownField::Item> sources;
    for (const auto& option : m_state.sourceOptions) {
        sources.push_back({option.code, option.name, {}});
    }
    std::vector<CompactDropdownField::Item> targets;
    for (const auto& option : m_state.targetOptions) {
        targets.push_back({option.code, option.name, {}});
    }
    m_from->setLabel(pick(u"From", u"从"));
    m_from->setItems(std::move(sources));
    m_from->setValue(m_state.sourceLanguage);
    m_from->setEnabled(!locked);
    m_from->setTextColour(itemColour);
    m_to->setLabel(pick(u"To", u"译为"));
    // The emptiness test has to read the list before the next line moves it into the field. With
    // no allowed target the field is disabled even when the panel is unlocked.
    m_to->setEnabled(!locked && !targets.empty());
    m_to->setItems(std::move(targets));
    // A missing target language becomes an invalid value rather than an empty code. The value
    // follows the items because it refers to one of them.
    m_to->setValue(m_state.targetLanguage ? QVariant(*m_state.targetLanguage) : QVariant());
    m_to->setTextColour(itemColour);

    // Terminology preset.
    m_presetLabel->setLabel(pick(u"Terminology preset", u"术语预设"));
    m_manage->setText(pick(u"Manage", u"管理"));
    // The whole area goes when nobody is signed in, whatever the loading state; the three lines on
    // presetsState then choose what is visible inside it.
    m_presetArea->setVisible(m_state.signedIn);
    m_presetLoading->setVisible(m_state.presetsState == SessionPanelState::Presets::loading);
    m_presetError->setVisible(m_state.presetsState == SessionPanelState::Presets::failed);
    m_presetError->setText(pick(u"Could not load presets", u"无法读取预设"));
    setTextColour(m_presetError, tokens.warning);
    m_preset->setVisible(m_state.presetsState == SessionPanelState::Presets::loaded);
    // The first entry has an invalid QVariant as its id. Choosing it passes that same value on
    // through presetChosen, which is how the owner learns that no preset is wanted.
    std::vector<CompactDropdownField::Item> presets{
        {QVariant(), pick(u"No preset", u"不使用预设"), {}}};
    QVariant presetValue;
    for (const auto& preset : m_state.presets) {
        presets.push_back({preset.id, preset.name, preset.name});
        // An empty optional equals no id, so presetValue stays invalid without a selection. It
        // also stays invalid when the stored id is p9 and the list holds only p1 and p2.
        if (m_state.selectedPreset == preset.id) {
            presetValue = preset.id;
        }
    }
    m_preset->setItems(std::move(presets));
    // A stored id that matches no preset of this direction shows as "No preset"; the stored
    // selection itself stays as it is.
    m_preset->setValue(presetValue);
    m_preset->setEnabled(!locked);
    m_preset->setTextColour(itemColour);

    // Actions.
    m_alertBox->setVisible(m_state.startFailure.has_value());
    // The alert is filled only while there is a failure; otherwise the hidden box keeps its former
    // text. A failure at the history stage is shown as information, the other stages are not.
    if (m_state.startFailure) {
        m_alert->setInfo(m_state.startFailure->stage() == TranscriptionStartStage::history);
        m_feedback->present(m_state, zh);
    }
    m_retry->setVisible(m_state.historySaveFailed);
    m_retry->setText(pick(u"Retry Saving History", u"重试保存历史"));
    m_retry->setIcon(IconFont::icon(WorkspaceIcons::refresh, 14, tokens.link));
    m_retry->setEnabled(!m_state.busy);

    // The values set here describe Start, and the branches below replace them. Busy is tested
    // before running, so a live session that is shutting down shows the hourglass and a disabled
    // button, not Stop. A pending capture stop counts as running, so Stop stays on offer even
    // after recording has ended.
    IconGlyph icon = WorkspaceIcons::play;
    QString label = pickTable(u"Start Transcription", u"开始转录");
    QColor fill = tokens.accent;
    QColor text = tokens.onAccent;
    if (m_state.busy) {
        icon = WorkspaceIcons::hourglass;
        label = m_state.starting ? pick(u"Connecting…", u"正在连接…")
                                 : pick(u"Finishing captions…", u"正在完成字幕…");
        fill = tokens.selection;
        text = tokens.textSecondary;
    } else if (m_state.running()) {
        icon = WorkspaceIcons::stop;
        label = pickTable(u"Stop Transcription", u"停止转录");
        fill = tokens.danger;
        // White reads on the light theme's red, not on the dark theme's brighter one.
        text = ContrastText::on(fill, tokens.onAccent, OrvantaTokens::dark().background);
    }
    m_startStop->setText(label);
    // The icon is drawn in the text colour chosen above, because the style sheet below colours
    // only the label.
    m_startStop->setIcon(IconFont::icon(icon, 14, text));
    m_startStop->setEnabled(!m_state.busy);
    // The colours are written into the style sheet as fixed values, so it has to be built again
    // whenever the state or the theme changes. HexArgb keeps their alpha.
    m_startStop->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                       " font-weight: 600; padding: 0 12px; }")
            .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb)));

    const QString floating = pickTable(u"Floating Subtitles", u"悬浮字幕");
    m_floating->setText(floating);
    m_floating->setToolTip(floating);
    m_floating->setIcon(IconFont::icon(WorkspaceIcons::pictureInPicture, 14, tokens.textPrimary));
    // Not tied to the lock: floating subtitles can be opened during a session and are held back
    // only while the floating window is changing.
    m_floating->setEnabled(!m_state.floatingTransition);

    m_lock->setVisible(locked);
    GlyphLabel::show(m_lockIcon, WorkspaceIcons::lock, 11, tokens.textTertiary);
    m_lockNote->setText(pick(u"Settings are locked during transcription", u"转录期间设置锁定"));
    setTextColour(m_lockNote, tokens.textSecondary);
    // Runs after the texts are set, since a new failure message changes the height the alert
    // wants.
    arrange();
}

// Sizes the failure box on each call, then moves the action buttons only if the layout mode has
// changed.
void SessionConfigurationPanel::arrange() {
    // The failure box: 0.28 of the panel's height, kept between 64 and 200 pixels.
    const int alertMax = std::clamp(static_cast<int>(0.28 * height()), 64, 200);
    m_alertBox->setMaximumHeight(alertMax);
    // Wrapped text needs more height in a narrower box, so the alert is asked for its height at
    // the box's present width, with at least 1 in case the box has no width yet.
    const int wanted = m_alert->hasHeightForWidth()
                           ? m_alert->heightForWidth(std::max(1, m_alertBox->width()))
                           : m_alert->sizeHint().height();
    // The minimum follows the content up to the limit. With a limit of 168, a 90-pixel alert gets
    // 90 and shows in full, while a 300-pixel one gets 168 and scrolls.
    m_alertBox->setMinimumHeight(std::clamp(wanted, 0, alertMax));

    // Pinned buttons take height from the settings above them, so a panel under 520 pixels or with
    // large text scrolls as a whole instead.
    const bool pinned = height() >= kPinnedActionsFrom && !largeText();
    // Leaves the widgets where they are while the mode is unchanged, so ordinary resizes do not
    // move them between layouts.
    if (pinned == m_pinned && m_actions->parentWidget()) {
        return;
    }
    m_pinned = pinned;
    // Both casts rely on the constructor, which gives the panel and the scrolled content a
    // QVBoxLayout each. Another layout type there would break them.
    auto* root = static_cast<QVBoxLayout*>(layout());
    auto* column = static_cast<QVBoxLayout*>(m_scroll->widget()->layout());
    // Removing from a layout that does not hold the widget does nothing, so both are asked without
    // checking where the actions were. Adding them below also changes their parent widget.
    root->removeWidget(m_actions);
    column->removeWidget(m_actions);
    // Unpinned, everything scrolls together, the actions 24 pixels under the settings.
    m_gap->setVisible(!pinned);
    if (pinned) {
        root->addWidget(m_actions);
    } else {
        column->insertWidget(2, m_actions);
    }
    // The divider above the actions is painted only when pinned, so a change of mode needs a
    // repaint.
    update();
}

void SessionConfigurationPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void SessionConfigurationPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Texts and colours are stored in the child widgets, not looked up when they paint, so either
    // event calls for writing them again.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        refresh();
    }
    // refresh() translates only the panel's own wording. Language and preset names come from
    // m_state unchanged until the owner answers this signal with a new state.
    if (event->type() == QEvent::LanguageChange) {
        Q_EMIT languageChanged();
    }
}

void SessionConfigurationPanel::paintEvent(QPaintEvent*) {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), tokens.sidebar);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), tokens.divider);
    // The y of m_actions is in panel coordinates only while it is a direct child, that is, when
    // pinned. Unpinned, it would be relative to the scrolled content.
    if (m_pinned) {
        painter.fillRect(QRect(0, m_actions->y(), width() - 1, 1), tokens.divider);
    }
}
