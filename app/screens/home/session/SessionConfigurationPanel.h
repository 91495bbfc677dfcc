#pragma once

#include "app/screens/home/session/SessionPanelState.h"

#include <QVariant>
#include <QWidget>

class CompactDropdownField;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SegmentedChoice;
class SessionAlert;
class SessionSectionLabel;
class StartFailureFeedback;

// The left column of the live captions section: the audio source, the languages and the
// terminology preset for the next session, the start/stop and floating buttons, the failure
// of the last attempt and the retry of a failed history save. It keeps no state: it shows
// `SessionPanelState` and reports each choice and press; the owner writes the choices where the
// session start reads them. Every setting is locked while a session is active or busy.
class SessionConfigurationPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPinnedActionsFrom = 520;

    explicit SessionConfigurationPanel(QWidget* parent = nullptr);

    void present(const SessionPanelState& state);
    const SessionPanelState& state() const { return m_state; }
    bool actionsPinned() const { return m_pinned; }

Q_SIGNALS:
    // The entry of `allAudioSourcesProvider` with this index was chosen.
    void audioSourceChosen(int index);
    void sourceLanguageChosen(const QString& code);
    void targetLanguageChosen(const QString& code);
    // A preset id, or an invalid value for "No preset".
    void presetChosen(const QVariant& id);
    void managePresetsRequested();
    void startStopRequested();
    void retrySaveRequested();
    void floatingRequested();
    // The interface language changed: texts supplied with the state are out of date.
    void languageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildSettings(QVBoxLayout* column);
    void buildActions(QVBoxLayout* column);
    void arrange();
    void refresh();
    void chooseAudio(bool system);
    bool chinese() const;
    bool largeText() const;

    SessionPanelState m_state;
    bool m_pinned = true;

    QScrollArea* m_scroll;
    QWidget* m_settings;
    QWidget* m_actions;
    QWidget* m_gap = nullptr;
    QLabel* m_heading;
    SessionSectionLabel* m_audioLabel;
    SegmentedChoice* m_audio;
    QLabel* m_audioHint;
    SessionSectionLabel* m_languagesLabel;
    CompactDropdownField* m_from;
    CompactDropdownField* m_to;
    SessionSectionLabel* m_presetLabel;
    QPushButton* m_manage;
    QWidget* m_presetArea;
    QProgressBar* m_presetLoading;
    QLabel* m_presetError;
    CompactDropdownField* m_preset;
    QScrollArea* m_alertBox;
    SessionAlert* m_alert;
    StartFailureFeedback* m_feedback;
    QPushButton* m_retry;
    QPushButton* m_startStop;
    QPushButton* m_floating;
    // The lock note: a small lock icon before its text.
    QWidget* m_lock;
    QLabel* m_lockIcon;
    QLabel* m_lockNote;
};
