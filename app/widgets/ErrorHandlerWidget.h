#pragma once

#include "app/widgets/ErrorInfo.h"

#include <QWidget>

#include <functional>

class AppLocalizations;
class QPushButton;

// An error box: sorts the error text into a kind by keywords and shows a title, a message,
// an icon in the kind's colour and the actions that fit. Error texts often come from the
// service, so everything is shown as plain text.
class ErrorHandlerWidget : public QWidget {
    Q_OBJECT

public:
    struct Handlers {
        // Offered as "Retry" (or "Try Later" for service errors) when given.
        std::function<void()> onRetry;
        // The close button, which is always shown; without a handler it hides the box.
        std::function<void()> onDismiss;
        // Behind "Re-login", which authentication errors always offer; without a handler the
        // button has no action of its own.
        std::function<void()> onReLogin;
    };

    ErrorHandlerWidget(QString error, Handlers handlers, QWidget* parent = nullptr);

    const QString& error() const { return m_error; }
    const ErrorInfo& info() const { return m_info; }

    // The first kind, in the order network, authentication, text requirements, service, whose
    // keywords occur in `error` (case-sensitive); otherwise `other`.
    static ErrorCategory classify(const QString& error);
    static ErrorInfo parseError(const QString& error, const AppLocalizations& table,
                                const std::function<void()>& onRetry,
                                const std::function<void()>& onReLogin = {});
    // A filled brand-blue button, 36 high, with the action's icon and label.
    static QPushButton* buildActionButton(const ErrorAction& action, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    QString m_error;
    Handlers m_handlers;
    ErrorInfo m_info;
    QString m_builtFor;
    QWidget* m_box = nullptr;
};
