#pragma once

#include "toolkit/state/Subscription.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class LiveTranscriptionView;
class QShortcut;
class QStackedLayout;
class QStackedWidget;
class QToolButton;
class UpdateDialogSchedule;
class WorkspaceSidebar;
class WorkspaceTitleBar;

namespace toolkit::state {
class ProviderContainer;
}

// The screen of the signed-in application: the sidebar of the five sections beside the main
// area, which shows the selected section under its title bar (the live captions fill it
// without one). Ctrl+1, Ctrl+2 and Ctrl+3 open the first three sections and Ctrl+Shift+S asks
// to start or stop a session, none of them while a text field is being edited.
//
// The shell keeps no session state: it reports the start/stop and sign-out requests and shows
// the live captions page it is given. Sections are made on first use and kept, so a section
// keeps its state across switches.
class HomeScreen : public QWidget {
    Q_OBJECT

public:
    explicit HomeScreen(toolkit::state::ProviderContainer& container, QWidget* parent = nullptr);
    ~HomeScreen() override;

    const QString& selectedItem() const { return m_selectedItem; }
    // Selects a section (an unknown id shows the live captions).
    void onSidebarItemTapped(const QString& item);
    // The same, unless a text field is being edited.
    void keyboardNavigate(const QString& item);
    // Whether the window's focus lies in an editable text field.
    bool editingText() const;

    // The page of the live captions; the shell takes it over and drops the one before.
    void setTranscriptionPage(QWidget* page);
    QWidget* transcriptionPage() const { return m_transcription; }
    // The live captions page when it is the one the workspace made, else null.
    LiveTranscriptionView* liveView() const;
    // The page shown in place of the whole shell while floating caption mode is on; the shell
    // takes it over and drops the one before.
    void setFloatingPage(QWidget* page);
    void setFloatingMode(bool floating);
    bool floatingMode() const { return m_floating; }

    // Where the version check's update dialogs are opened, one at a time; it goes with the
    // workspace, so a dialog scheduled for a workspace that is gone never opens.
    UpdateDialogSchedule* updateDialogs() const { return m_updateDialogs; }

    // The page of a section made so far, else null.
    QWidget* sectionPage(const QString& id) const;

Q_SIGNALS:
    void startStopRequested();
    void logoutRequested();
    // Every selection, also of the section already shown (History then reopens its list).
    void sectionSelected(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* frameFor(const QString& id);
    QString titleFor(const QString& id) const;
    void retranslate();
    void addShortcut(const QKeySequence& keys, std::function<void()> action);

    toolkit::state::ProviderContainer& m_container;
    QString m_selectedItem;
    bool m_floating = false;
    QStackedLayout* m_modes;
    QWidget* m_shell;
    WorkspaceSidebar* m_sidebar;
    QStackedWidget* m_main;
    QPointer<QWidget> m_transcription;
    QPointer<QWidget> m_floatingPage;
    QHash<QString, QWidget*> m_frames;
    QHash<QString, QWidget*> m_pages;
    QHash<QString, WorkspaceTitleBar*> m_titleBars;
    QToolButton* m_signOut = nullptr;
    UpdateDialogSchedule* m_updateDialogs;
    // The history title follows its pane (list or detail).
    toolkit::state::Subscription m_historyContent;
    toolkit::state::Subscription m_historySelection;
};
