/*
 * Checks that widgets outside the root's widget tree still take their texts from the language set
 * there, and change when it is switched. One test builds a sign-in form with no parent and places
 * it later; the other keeps a sidebar hidden and unplaced through several switches. Two helpers
 * read the visible texts out of the widgets.
 */
#include "app/gen_l10n/LocalizationScope.h"
#include "app/screens/LoginEmailForm.h"
#include "app/screens/home/WorkspaceNavItem.h"
#include "app/screens/home/WorkspaceSection.h"
#include "app/screens/home/WorkspaceSidebar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const QLocale kEnglishRoot(QLocale::English, QLocale::UnitedStates);
const QLocale kChineseRoot(QLocale::Chinese, QLocale::China);

// The texts of the sign-in form: e-mail and password hints, then the button.
QStringList formTexts(const LoginEmailForm& form) {
    // findChildren() lists children in the order they were added, so the result relies on the
    // e-mail field coming before the password field.
    const QList<QLineEdit*> fields = form.findChildren<QLineEdit*>();
    QStringList texts;
    for (QLineEdit* field : fields) {
        texts << field->placeholderText();
    }
    texts << form.findChild<QPushButton*>()->text();
    return texts;
}

// The label of the sidebar entry for `id`.
QString entryLabel(const WorkspaceSidebar& sidebar, const QString& id) {
    const QList<QLabel*> labels = sidebar.item(id)->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        // Labels without text are passed over; an entry with no text at all gives an empty string.
        if (!label->text().isEmpty()) {
            return label->text();
        }
    }
    return {};
}

TEST(LanguageSourceTest, AWidgetBuiltBeforeItIsPlacedShowsTheRootsLanguage) {
    QWidget root;
    auto* scope = new LocalizationScope(&root, kEnglishRoot);
    auto* column = new QVBoxLayout(&root);

    // Made with no parent, as screens make their parts before adding them.
    auto form = std::make_unique<LoginEmailForm>();
    const QStringList english{QStringLiteral("Email"), QStringLiteral("Password"),
                              QStringLiteral("Login")};
    EXPECT_EQ(formTexts(*form), english);
    // The layout is installed on root, so adding the form makes root its parent. Ownership has
    // passed to root, and the unique_ptr must let go or the form would be deleted twice.
    column->addWidget(form.get());
    LoginEmailForm* placed = form.release();
    EXPECT_EQ(formTexts(*placed), english);

    scope->setLocale(kChineseRoot);
    EXPECT_EQ(formTexts(*placed), (QStringList{QStringLiteral("邮箱"), QStringLiteral("密码"),
                                               QStringLiteral("登录")}));
}

TEST(LanguageSourceTest, APageBuiltWhileHiddenFollowsEachSwitch) {
    QWidget root;
    auto* scope = new LocalizationScope(&root, kEnglishRoot);
    root.show();
    // Built on demand and never shown, nor yet placed under the root.
    WorkspaceSidebar sidebar;
    // Guards the premise of the test: a visible sidebar would not prove that hidden pages follow.
    ASSERT_FALSE(sidebar.isVisible());
    const struct {
        QLocale locale;
        const char* history;
        const char* terminology;
    } steps[] = {
        {kEnglishRoot, "History", "Terminology"},
        {kChineseRoot, "历史", "术语"},
        {kEnglishRoot, "History", "Terminology"},
    };
    // The first step sets the language already in effect. The second switches to Chinese and the
    // third back, so a sidebar that changed just once would fail on the last.
    for (const auto& step : steps) {
        scope->setLocale(step.locale);
        EXPECT_EQ(entryLabel(sidebar, WorkspaceSection::history), QString::fromUtf8(step.history));
        EXPECT_EQ(entryLabel(sidebar, WorkspaceSection::terminology),
                  QString::fromUtf8(step.terminology));
    }
}

} // namespace
