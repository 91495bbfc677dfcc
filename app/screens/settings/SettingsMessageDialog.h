#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QList>

#include <optional>

// A small alert of the settings screen: a title, a plain-text content and a row of buttons,
// each closing it with its own answer. The first button is the default, so Enter never runs a
// later (confirming) one by accident; Escape and the window's close give no answer.
class SettingsMessageDialog : public QDialog {
    Q_OBJECT

public:
    struct Button {
        QString text;
        int answer = 0;
        bool filled = false;
        QString objectName;
    };

    SettingsMessageDialog(const QString& objectName, const QString& title, const QString& content,
                          const QList<Button>& buttons, QWidget* parent, int maximumWidth = 500);

    std::optional<int> answer() const { return m_answer; }

    // Shows the dialog over `parent` and answers the chosen button's answer; none when it was
    // dismissed otherwise or `parent` went away first.
    static QCoro::Task<std::optional<int>> ask(QWidget* parent, QString objectName, QString title,
                                               QString content, QList<Button> buttons,
                                               int maximumWidth = 500);

private:
    std::optional<int> m_answer;
};
