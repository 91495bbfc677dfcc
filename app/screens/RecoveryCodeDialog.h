#pragma once

#include <QCoroTask>
#include <QDialog>

#include <optional>

class QLineEdit;

// Asks for the 8-digit code that the recovery e-mail carried. Its texts follow the interface
// locale.
class RecoveryCodeDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kCodeLength = 8;

    explicit RecoveryCodeDialog(QWidget* parent);

    // The trimmed input when it is exactly eight characters long, else nothing.
    std::optional<QString> code() const { return m_code; }

    // Shows a dialog over `parent` and answers the code once it is closed: nothing when it
    // was cancelled, closed with a code of another length, or when `parent` went away first.
    static QCoro::Task<std::optional<QString>> ask(QWidget* parent);

private:
    QLineEdit* m_field;
    std::optional<QString> m_code;
};
