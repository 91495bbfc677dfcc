/*
 * Shows the update dialogs of host::QtUpdateUserDriver as real widgets, finds them among the
 * visible top-level windows and clicks their buttons. The user's choice comes back through the
 * callback given to the show method, so the tests wait for it where it may arrive after the click.
 */
#include "host/platform/update/QtUpdateUserDriver.h"
#include "tests/support/CoroTest.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Skips hidden dialogs, since one that has been closed may still exist as a widget.
template <typename Dialog> Dialog* shownDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

QPushButton* buttonNamed(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

TEST(QtUpdateUserDriver, AsksInPlainTextAndAnswersWithTheButtonChosen) {
    host::QtUpdateUserDriver driver;
    host::UpdateFeedItem item;
    item.release.displayVersion = QStringLiteral("2.0.0");
    item.release.buildVersion = QStringLiteral("7");
    item.releaseNotesLink = QStringLiteral("<b>https://notes</b>");
    std::optional<bool> answer;
    driver.showUpdateFound(item, [&](bool yes) { answer = yes; });
    QMessageBox* box = shownDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->text().contains(QStringLiteral("Version 2.0.0 (build 7)")));
    // The tags must appear literally: text from the feed is not to be rendered as markup.
    EXPECT_TRUE(box->text().contains(QStringLiteral("<b>https://notes</b>")));
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Install Update"));
    box->defaultButton()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);

    // Cleared so that the first answer cannot satisfy the wait for the second.
    answer.reset();
    driver.showReadyToInstall([&](bool yes) { answer = yes; });
    ASSERT_TRUE(testsupport::waitUntil([] { return shownDialog<QMessageBox>() != nullptr; }));
    QPushButton* later = buttonNamed(*shownDialog<QMessageBox>(), QStringLiteral("Later"));
    ASSERT_NE(later, nullptr);
    later->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

TEST(QtUpdateUserDriver, TheDownloadCanBeCancelledUntilVerificationBegins) {
    host::QtUpdateUserDriver driver;
    int cancels = 0;
    driver.showDownloading([&] { ++cancels; });
    driver.showDownloadProgress(50, 200);
    QProgressDialog* progress = shownDialog<QProgressDialog>();
    ASSERT_NE(progress, nullptr);
    // The bar counts in thousandths: 50 of 200 is a quarter, hence 250.
    EXPECT_EQ(progress->value(), 250);
    auto* cancelButton = progress->findChild<QPushButton*>();
    ASSERT_NE(cancelButton, nullptr);
    cancelButton->click();
    EXPECT_EQ(cancels, 1);

    driver.showDownloading([&] { ++cancels; });
    driver.showVerifying();
    QProgressDialog* verifying = shownDialog<QProgressDialog>();
    ASSERT_NE(verifying, nullptr);
    // Emitted directly, so the count stays at 1 only if the driver no longer acts on the signal
    // once verification has begun.
    Q_EMIT verifying->canceled();
    EXPECT_EQ(cancels, 1);
    driver.dismiss();
}

} // namespace
