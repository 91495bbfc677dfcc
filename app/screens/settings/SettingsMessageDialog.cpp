/*
 * Builds a small alert from a list of button descriptions and offers it as an awaitable question.
 * A click stores that button's answer and closes the dialog; ask then resumes and reads the stored
 * value, which is still empty if no button was clicked.
 */
#include "app/screens/settings/SettingsMessageDialog.h"

#include "app/design_system/ButtonVariant.h"
#include "app/screens/DialogResult.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SettingsMessageDialog::SettingsMessageDialog(const QString& objectName, const QString& title,
                                             const QString& content, const QList<Button>& buttons,
                                             QWidget* parent, int maximumWidth)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(title);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(objectName + QStringLiteral("-title"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(18);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    auto* text = new QLabel(content, this);
    text->setObjectName(objectName + QStringLiteral("-content"));
    text->setWordWrap(true);
    text->setMaximumWidth(maximumWidth);
    for (QLabel* label : {heading, text}) {
        label->setTextFormat(Qt::PlainText);
    }

    auto* row = new QHBoxLayout;
    row->addStretch();
    bool first = true;
    for (const Button& spec : buttons) {
        auto* button = new QPushButton(spec.text, this);
        button->setObjectName(spec.objectName);
        setButtonVariant(button, spec.filled ? ButtonVariant::filled : ButtonVariant::text);
        // An auto-default button would take over Enter when it gets the focus; with this off,
        // Enter stays with the first button.
        button->setAutoDefault(false);
        button->setDefault(first);
        first = false;
        // Copied out because the click comes long after the loop's reference to the button
        // description has gone.
        const int answer = spec.answer;
        connect(button, &QPushButton::clicked, this, [this, answer] {
            // Stored before accept(), which ends the dialog and lets the waiting caller read the
            // answer.
            m_answer = answer;
            accept();
        });
        row->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addSpacing(12);
    layout->addLayout(row);
    // Keeps the minimum from exceeding the maximum of the text: a maximum of 500 gives 420, one of
    // 360 gives 360.
    setMinimumWidth(qMin(420, maximumWidth));
}

QCoro::Task<std::optional<int>> SettingsMessageDialog::ask(QWidget* parent, QString objectName,
                                                           QString title, QString content,
                                                           QList<Button> buttons,
                                                           int maximumWidth) {
    auto* dialog =
        new SettingsMessageDialog(objectName, title, content, buttons, parent, maximumWidth);
    // The dialog frees itself on closing, so it is held afterwards only through a QPointer, and a
    // vanished dialog counts as no answer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<SettingsMessageDialog> closed = co_await awaitDialog(dialog);
    co_return closed ? closed->answer() : std::nullopt;
}
