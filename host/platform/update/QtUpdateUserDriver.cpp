/*
 * Turns update steps into dialogs that do not block, and answers through the callbacks passed in.
 * A new question or a new download first dismisses what was shown before, while progress and
 * verifying change the dialog that showDownloading made. The dialogs delete themselves on close,
 * so they are held in QPointers, which turn null by themselves.
 */
#include "host/platform/update/QtUpdateUserDriver.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace host {

QtUpdateUserDriver::~QtUpdateUserDriver() {
    dismiss();
}

void QtUpdateUserDriver::showUpdateFound(const UpdateFeedItem& item,
                                         std::function<void(bool)> reply) {
    QString text = QStringLiteral("Version %1 (build %2) is available.")
                       .arg(item.release.displayVersion, item.release.buildVersion);
    if (!item.releaseNotesLink.isEmpty()) {
        text += QStringLiteral("\nRelease notes: %1").arg(item.releaseNotesLink);
    }
    ask(text, QStringLiteral("Install Update"), std::move(reply));
}

void QtUpdateUserDriver::showDownloading(std::function<void()> cancel) {
    dismiss();
    QProgressDialog& dialog = progressDialog();
    dialog.setLabelText(QStringLiteral("Downloading update"));
    dialog.setRange(0, 1000);
    dialog.setValue(0);
    // Kept so that showVerifying and dismiss can cut it: QProgressDialog also emits canceled when
    // its window is closed.
    m_cancel = QObject::connect(&dialog, &QProgressDialog::canceled, &dialog,
                                [cancel = std::move(cancel)] { cancel(); });
    dialog.show();
}

void QtUpdateUserDriver::showDownloadProgress(std::uint64_t received, std::uint64_t expected) {
    if (m_progress && expected > 0) {
        // The bar counts thousandths: 3,000,000 of 12,000,000 bytes gives 250. The check for an
        // expected size of 0 prevents a division by zero.
        m_progress->setValue(static_cast<int>(received * 1000 / expected));
    }
}

void QtUpdateUserDriver::showVerifying() {
    if (m_progress) {
        // Past the download there is nothing left to cancel.
        QObject::disconnect(m_cancel);
        m_progress->setLabelText(QStringLiteral("Verifying update"));
        // An empty range makes the bar show activity without a percentage.
        m_progress->setRange(0, 0);
        m_progress->setCancelButton(nullptr);
    }
}

void QtUpdateUserDriver::showReadyToInstall(std::function<void(bool)> reply) {
    ask(QStringLiteral("The update is verified and ready to install."),
        QStringLiteral("Install and Relaunch"), std::move(reply));
}

void QtUpdateUserDriver::dismiss() {
    if (m_question) {
        // Cut before the deletion, so a dismissed question does not call its reply. deleteLater
        // lets dismiss run from inside one of the dialog's own signals.
        m_question->disconnect();
        m_question->deleteLater();
    }
    if (m_progress) {
        QObject::disconnect(m_cancel);
        m_progress->deleteLater();
    }
}

void QtUpdateUserDriver::bringToFront() {
    // The question comes first, since ask only schedules the old progress dialog for deletion and
    // it may still exist.
    QWidget* shown = m_question ? static_cast<QWidget*>(m_question.data()) : m_progress.data();
    if (shown) {
        shown->raise();
        shown->activateWindow();
    }
}

void QtUpdateUserDriver::ask(const QString& text, const QString& yes,
                             std::function<void(bool)> reply) {
    dismiss();
    auto* box = new QMessageBox(QMessageBox::Question, kTitle, text, QMessageBox::NoButton,
                                QApplication::activeWindow());
    // The default format would guess, and could render feed text that looks like markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* accept = box->addButton(yes, QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    box->setDefaultButton(accept);
    // Anything but the accept button, closing the box included, replies false.
    QObject::connect(
        box, &QMessageBox::finished, box,
        [box, accept, reply = std::move(reply)](int) { reply(box->clickedButton() == accept); });
    m_question = box;
    box->open();
}

QProgressDialog& QtUpdateUserDriver::progressDialog() {
    auto* dialog = new QProgressDialog(QApplication::activeWindow());
    dialog->setWindowTitle(kTitle);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Otherwise reaching 1000 would reset and hide the dialog that showVerifying still needs.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    m_progress = dialog;
    return *dialog;
}

} // namespace host
