#pragma once

#include "app/config/UrlLauncherService.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "app/providers/UrlLauncherServiceProvider.h"
#include "tests/app/history/HistoryFixture.h"
#include "toolkit/plugins/url_launcher/FakeUrlLauncher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

// The history fixture with an English window for the views.
class HistoryViewFixture : public HistoryFixture {
protected:
    HistoryViewFixture() {
        container.overrideWith(
            urlLauncherServiceProvider,
            std::make_shared<UrlLauncherService>(
                std::make_shared<toolkit::FakeUrlLauncher>(),
                ExternalNavigationPolicy(DistributionChannel::direct,
                                         ServiceOrigin::parse(QStringLiteral("https://orvanta.app"),
                                                              QStringLiteral("test")))));
        new LocalizationScope(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        window.resize(900, 700);
    }

    template <typename W = QWidget> W* find(const char* name) const {
        return window.findChild<W*>(QString::fromLatin1(name));
    }
    // The visible widget of that name (several may exist, hidden ones among them).
    template <typename W = QWidget> W* visible(const char* name) const {
        for (W* widget : window.findChildren<W*>(QString::fromLatin1(name))) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isEnabled());
        // Buttons by their own click, which does not depend on a finished layout.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->click();
            return;
        }
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // Answers the open question box `name` with its button `button`.
    bool answer(const char* name, const char* button) {
        QMessageBox* box = nullptr;
        if (!testsupport::waitUntil(
                [&] { return (box = visible<QMessageBox>(name)) != nullptr; })) {
            return false;
        }
        auto* chosen = box->findChild<QAbstractButton*>(QString::fromLatin1(button));
        if (!chosen) {
            return false;
        }
        chosen->click();
        return true;
    }

    // Declared after the cells: the views go first.
    QWidget window;
};
