#pragma once

#include <QCoroTask>
#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;

// The re-authentication inputs of the account deletion: the account password (obscured, kept
// exactly as typed) or the 8-digit code mailed to the verified address. The field is cleared
// when the dialog closes, so the text lives no longer than the dialog's answer.
class DeletionInputDialog : public QDialog {
    Q_OBJECT

public:
    enum class Kind { password, emailCode };
    static constexpr int kCodeLength = 8;

    DeletionInputDialog(Kind kind, bool chinese, QWidget* parent);

    std::optional<QString> answer() const { return m_answer; }
    QLineEdit* field() const { return m_field; }

    // The password as typed, or none when cancelled, dismissed or empty.
    static QCoro::Task<std::optional<QString>> askPassword(QWidget* parent, bool chinese);
    // The trimmed code when it is exactly eight characters long, else none.
    static QCoro::Task<std::optional<QString>> askEmailCode(QWidget* parent, bool chinese);

    void done(int result) override;

private:
    static QCoro::Task<std::optional<QString>> ask(Kind kind, QWidget* parent, bool chinese);
    void verify();
    void updateCounter();

    Kind m_kind;
    QLineEdit* m_field;
    QLabel* m_counter = nullptr;
    std::optional<QString> m_answer;
};
