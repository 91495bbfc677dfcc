#pragma once

#include "host/platform/update/UpdateUserDriver.h"

#include <QPointer>

class QMessageBox;
class QProgressDialog;
class QWidget;

namespace host {

// The update questions and the download progress as plain Qt dialogs; texts from the feed
// are shown as plain text.
class QtUpdateUserDriver final : public UpdateUserDriver {
public:
    static inline const QString kTitle = QStringLiteral("Software Update");

    QtUpdateUserDriver() = default;
    ~QtUpdateUserDriver() override;

    void showUpdateFound(const UpdateFeedItem& item, std::function<void(bool)> reply) override;
    void showDownloading(std::function<void()> cancel) override;
    void showDownloadProgress(std::uint64_t received, std::uint64_t expected) override;
    void showVerifying() override;
    void showReadyToInstall(std::function<void(bool)> reply) override;
    void dismiss() override;
    void bringToFront() override;

private:
    void ask(const QString& text, const QString& yes, std::function<void(bool)> reply);
    QProgressDialog& progressDialog();

    QPointer<QMessageBox> m_question;
    QPointer<QProgressDialog> m_progress;
    QMetaObject::Connection m_cancel;
};

} // namespace host
