/*
 * Drives the AI summary button and the result card against a fake service and a real SQLite file.
 * Both widgets work on one history entry and share the summary state in the provider container, so
 * a choice made in the button appears in the card, and a failed write in the card appears in the
 * button's error box. Tests act through clicks or named card actions, wait for the asynchronous
 * work to settle, and then compare the screen with what the database holds. The last test checks
 * the timing of the card's entrance animations instead.
 */
#include "app/providers/AISummaryProviders.h"
#include "app/widgets/AISummaryLoadingWidget.h"
#include "app/widgets/ErrorHandlerWidget.h"
#include "app/widgets/FadeInWidget.h"
#include "app/widgets/ScaleInWidget.h"
#include "app/widgets/SlideInWidget.h"
#include "app/widgets/SnackBar.h"
#include "app/widgets/SummaryButtonWidget.h"
#include "app/widgets/SummaryColours.h"
#include "app/widgets/SummaryResultWidget.h"
#include "app/widgets/SummaryTypeOption.h"
#include "app/widgets/SummaryTypeSelector.h"
#include "tests/app/history/HistoryViewFixture.h"

#include <QClipboard>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <SQLiteCpp/Database.h>

namespace {

using fakeservice::Reply;
using testsupport::runCoro;
using testsupport::waitUntil;

const QString kSummarizePath = QStringLiteral("/ai/summarize");

// Adds one stored entry, with a text long enough to be summarised, to the view fixture. The
// widgets made here are children of the fixture's window, which deletes them, so a test may create
// several and keep plain pointers.
class SummaryWidgetsTest : public HistoryViewFixture {
protected:
    SummaryWidgetsTest() {
        // A slow reply below stays slow on purpose; the bound must not end it first under load.
        summaryTimeout = 10s;
        entry = addEntry(local(2026, 3, 18, 9), kLongText);
        // The answer names the requested kind, so a test can tell from the text alone which kind
        // was sent: basic gives "Summary of kind basic".
        endpoints.summary.summarize = [](const QString&, const QString& type, const QString&) {
            return QStringLiteral("Summary of kind ") + type;
        };
    }

    // The text is passed separately from the entry, which lets a test try a length that differs
    // from the stored text.
    SummaryButtonWidget* button(const QString& text) {
        auto* widget =
            new SummaryButtonWidget(container, entry.id, text, QStringLiteral("zh"), &window);
        widget->resize(600, 400);
        widget->show(); // also when the window is already up
        window.show();
        return widget;
    }
    // Only the window is shown explicitly, unlike in button(): whether the card is visible depends
    // on its having a summary, and forcing it here would spoil the checks for a hidden card.
    SummaryResultWidget* card(SummaryType type) {
        auto* widget = new SummaryResultWidget(container, entry.id, type, &window);
        widget->resize(600, 300);
        window.show();
        return widget;
    }
    AISummaryNotifier& summaries() { return container.notifier(aiSummaryProvider); }
    // Reads through a connection of its own, so it sees what was committed to the file and not
    // what the provider keeps in memory. A missing row and a NULL column both give nullopt.
    std::optional<QString> storedBasic() {
        SQLite::Database reader(path.toStdString());
        SQLite::Statement query(reader,
                                "SELECT ai_summary_basic FROM history_entries WHERE id = ?");
        query.bind(1, static_cast<int64_t>(entry.id));
        if (!query.executeStep() || query.getColumn(0).isNull()) {
            return std::nullopt;
        }
        return QString::fromStdString(query.getColumn(0).getString());
    }
    // Gives an empty string when the window has no current snack bar, so comparing with an
    // expected text fails without dereferencing null.
    static QString snack(QWidget* widget) {
        SnackBar* bar = SnackBar::current(widget->window());
        return bar ? bar->text() : QString();
    }
    // nullopt means either that there is no bar or that the bar has no background of its own.
    static std::optional<QColor> snackColour(QWidget* widget) {
        SnackBar* bar = SnackBar::current(widget->window());
        return bar ? bar->background() : std::nullopt;
    }

    // The nearest entrance of `kind` that holds `widget`, below `top`.
    template <typename Entrance> static Entrance* entranceOf(QWidget* widget, QWidget* top) {
        // The walk starts at the widget itself and stops before `top`, so an entrance that is
        // `top` or lies above it is not found.
        for (QWidget* at = widget; at && at != top; at = at->parentWidget()) {
            if (auto* entrance = qobject_cast<Entrance*>(at)) {
                return entrance;
            }
        }
        return nullptr;
    }

    HistoryEntry entry;
};

} // namespace

TEST_F(SummaryWidgetsTest, TextsUnderFiftyCharactersAfterTrimmingCannotBeSummarised) {
    const QString fortyNine(49, QLatin1Char('a'));
    // With its padding this text has 56 characters, above the limit of 50; only the 49 left after
    // trimming make it too short.
    auto* tooShort = button(QStringLiteral("   ") + fortyNine + QStringLiteral("   \n"));
    auto* main = tooShort->findChild<QPushButton*>(QStringLiteral("summary-generate"));
    EXPECT_FALSE(main->isEnabled());
    EXPECT_EQ(main->text(), QStringLiteral("Text too short (need at least 50 characters)"));

    // One more character reaches exactly 50, which is already enough.
    auto* enough = button(fortyNine + QLatin1Char('a'));
    auto* enabled = enough->findChild<QPushButton*>(QStringLiteral("summary-generate"));
    EXPECT_TRUE(enabled->isEnabled());
    EXPECT_EQ(enabled->text(), QStringLiteral("Generate AI Summary"));
}

TEST_F(SummaryWidgetsTest, AChosenKindIsGeneratedOnlyAfterConsentAndShowsInItsCard) {
    SummaryButtonWidget* widget = button(kLongText);
    SummaryResultWidget* basic = card(SummaryType::basic);
    EXPECT_FALSE(basic->isVisible()) << "a kind without a summary takes no room";

    // The consent check fails: nothing starts and the choice stays open.
    service.setReply("GET", QStringLiteral("/processing-consents/ai_summary/requirement"),
                     Reply::json(503, {{"message", "down"}}));
    click(widget->findChild<QPushButton*>(QStringLiteral("summary-generate")));
    ASSERT_NE(widget->selector(), nullptr);
    click(widget->selector()->option(SummaryType::basic));
    // The count shows only that the request arrived. The events processed afterwards give the
    // widget a chance to react to the 503 before the test checks that nothing has changed.
    ASSERT_TRUE(waitUntil([&] {
        return service.count("GET",
                             QStringLiteral("/processing-consents/ai_summary/requirement")) == 1;
    }));
    QApplication::processEvents();
    EXPECT_NE(widget->selector(), nullptr);
    EXPECT_EQ(service.count("POST", kSummarizePath), 0);

    // Passing nullopt takes the 503 away again, so the check is answered from the consent granted
    // below.
    service.setReply("GET", QStringLiteral("/processing-consents/ai_summary/requirement"),
                     std::nullopt);
    endpoints.consent.grant(kHistoryUser, QStringLiteral("ai_summary"));
    Reply slow = Reply::json(200, {{"summary", "<b>bold</b> words"},
                                   {"summary_type", "basic"},
                                   {"original_length", 61},
                                   {"summary_length", 10},
                                   {"processing_time_ms", 5},
                                   {"usage_info", nlohmann::json::object()}});
    // Without the delay the generation could end before the test has looked at the loading state
    // and the options.
    slow.delay = 600ms;
    service.setReply("POST", kSummarizePath, slow);
    click(widget->selector()->option(SummaryType::basic));
    // The selector closes once the consent check has passed, and the running state is awaited
    // separately because it need not be set at the same moment.
    ASSERT_TRUE(waitUntil([&] { return widget->selector() == nullptr; }));
    ASSERT_TRUE(
        waitUntil([&] { return summaries().state().isGenerating(entry.id, SummaryType::basic); }));
    EXPECT_TRUE(basic->isVisible());
    auto* loading = basic->findChild<AISummaryLoadingWidget*>();
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(loading->isVisible());
    EXPECT_EQ(loading->messageText(), QStringLiteral("Generating Basic Summary..."));

    // While the basic kind runs, its option cannot be chosen; the others can.
    widget->showSelector();
    EXPECT_FALSE(widget->selector()->option(SummaryType::basic)->isTappable());
    EXPECT_TRUE(widget->selector()->option(SummaryType::detailed)->isTappable());
    EXPECT_TRUE(widget->selector()->option(SummaryType::keywords)->isTappable());
    widget->hideSelector();

    ASSERT_TRUE(
        waitUntil([&] { return !summaries().state().isGenerating(entry.id, SummaryType::basic); }));
    // Generation also stops being active after a failure, so the error is ruled out before the
    // text is looked at.
    ASSERT_FALSE(summaries().state().error) << summaries().state().error->toStdString();
    auto* text = basic->findChild<QLabel*>(QStringLiteral("summary-text"));
    EXPECT_EQ(text->text(), QStringLiteral("<b>bold</b> words"));
    // As plain text the tags stay visible as characters and are not rendered as bold.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    // Counted from the text shown, tags included: 3 + 4 + 4 for "<b>bold</b>", 1 for the space and
    // 5 for "words" make 17. The summary_length of 10 in the reply is not what appears.
    EXPECT_EQ(basic->findChild<QLabel*>(QStringLiteral("summary-length"))->text(),
              QStringLiteral("17 characters"));
    // Exactly one request also proves that the first, refused choice was not sent later.
    EXPECT_EQ(service.count("POST", kSummarizePath), 1);
    EXPECT_EQ(storedBasic(), QStringLiteral("<b>bold</b> words"));
    EXPECT_TRUE(visible("summary-preview-basic"));
}

TEST_F(SummaryWidgetsTest, CardCopiesSharesEditsAndDeletesWithHonestNotices) {
    // The summary is generated before the card exists, so the card has to pick it up from the
    // state when it is built.
    runCoro(
        summaries().generateSummary(entry.id, QStringLiteral("zh"), SummaryType::basic, kLongText));
    SummaryResultWidget* basic = card(SummaryType::basic);
    ASSERT_TRUE(basic->isVisible());

    // Sharing comes before copying: each replaces the clipboard with a different text, so the copy
    // check cannot pass on what sharing left there.
    basic->runAction(QStringLiteral("share"));
    EXPECT_EQ(
        QGuiApplication::clipboard()->text(),
        QStringLiteral("Basic Summary\n\nSummary of kind basic\n\n--- \nGenerated by Orvanta"));
    basic->runAction(QStringLiteral("copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Summary of kind basic"));
    EXPECT_EQ(snack(basic), QStringLiteral("Copied to clipboard"));

    basic->runAction(QStringLiteral("regenerate"));
    // The question is answered with yes, and still only a notice follows; the stored summary must
    // come through unchanged.
    ASSERT_TRUE(answer("summary-regenerate-dialog", "summary-regenerate-dialog-confirm"));
    EXPECT_EQ(snack(basic), QStringLiteral("Regenerate feature is under development..."));
    EXPECT_EQ(snackColour(basic), SummaryColours::notice());
    EXPECT_EQ(storedBasic(), QStringLiteral("Summary of kind basic"));

    // Blanks are refused and the editor stays.
    basic->runAction(QStringLiteral("edit"));
    ASSERT_TRUE(basic->isEditing());
    auto* editor = basic->findChild<QPlainTextEdit*>(QStringLiteral("summary-editor"));
    // Spaces, a newline and a tab make a text that is not empty until it is trimmed.
    editor->setPlainText(QStringLiteral("  \n\t "));
    basic->save();
    EXPECT_TRUE(basic->isEditing());
    EXPECT_EQ(snack(basic), QStringLiteral("Summary content cannot be empty"));
    EXPECT_EQ(snackColour(basic), SummaryColours::danger());
    EXPECT_EQ(storedBasic(), QStringLiteral("Summary of kind basic"));

    editor->setPlainText(QStringLiteral("  Edited by hand  "));
    basic->save();
    // Saving finishes later, and the editor closes only when it has succeeded, so the database is
    // read after that.
    ASSERT_TRUE(waitUntil([&] { return !basic->isEditing(); }));
    // The outer blanks are trimmed before storing.
    EXPECT_EQ(storedBasic(), QStringLiteral("Edited by hand"));
    EXPECT_EQ(snack(basic), QStringLiteral("Summary updated"));
    EXPECT_EQ(snackColour(basic), SummaryColours::success());

    // A write that fails is never announced as done.
    {
        // The trigger is part of the database file, so it also stops updates made through the
        // application's own connection. The block closes this writer before the card tries to
        // save.
        SQLite::Database writer(path.toStdString(), SQLite::OPEN_READWRITE);
        writer.exec("CREATE TRIGGER refuse_summary_writes BEFORE UPDATE ON history_entries "
                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    // The summary button's error box says why; no notice replaces this one.
    SummaryButtonWidget* errors = button(kLongText);
    SnackBar::show(&window, QStringLiteral("before the failed writes"));
    // Looks for the box inside this test's button and returns an empty text while there is none,
    // so waitUntil can poll it from the start.
    const auto shownError = [&] {
        auto* box = visible<ErrorHandlerWidget>("summary-error");
        return box && errors->isAncestorOf(box) ? box->error() : QString();
    };
    basic->runAction(QStringLiteral("edit"));
    // This is still the pointer found during the first edit: the card has to keep the same editor
    // object from one edit to the next.
    editor->setPlainText(QStringLiteral("Never stored"));
    basic->save();
    ASSERT_TRUE(waitUntil([&] { return shownError() == QStringLiteral("更新总结失败"); }));
    EXPECT_TRUE(basic->isEditing()) << "a failed save keeps the edits";
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Never stored"));
    EXPECT_EQ(snack(basic), QStringLiteral("before the failed writes"));
    EXPECT_EQ(storedBasic(), QStringLiteral("Edited by hand"));
    basic->cancelEditing();

    // The error belongs to the shared state, not to the card, and leaving the editor does not
    // clear it here; the delete starts without the old message.
    summaries().clearError();
    basic->runAction(QStringLiteral("delete"));
    ASSERT_TRUE(answer("summary-delete-dialog", "summary-delete-dialog-confirm"));
    // The trigger fires on UPDATE only, so this failure shows that deleting a summary changes the
    // entry's row and does not remove it.
    ASSERT_TRUE(waitUntil([&] { return shownError() == QStringLiteral("删除总结失败"); }));
    EXPECT_EQ(snack(basic), QStringLiteral("before the failed writes"));
    EXPECT_TRUE(basic->isVisible());
    EXPECT_EQ(storedBasic(), QStringLiteral("Edited by hand"));

    {
        SQLite::Database writer(path.toStdString(), SQLite::OPEN_READWRITE);
        writer.exec("DROP TRIGGER refuse_summary_writes");
    }
    basic->runAction(QStringLiteral("delete"));
    ASSERT_TRUE(answer("summary-delete-dialog", "summary-delete-dialog-confirm"));
    // A card whose summary is gone hides itself. Waiting for that ensures the delete is complete
    // before the notice and the column are checked.
    ASSERT_TRUE(waitUntil([&] { return !basic->isVisible(); }));
    EXPECT_EQ(snack(basic), QStringLiteral("Summary deleted"));
    EXPECT_EQ(storedBasic(), std::nullopt);
}

// The card grows in from 95 % when first shown and rests raised; its text slides up after it,
// and the action row fades in last. The editor's hint is a light grey.
TEST_F(SummaryWidgetsTest, TheResultCardEntersInStepsAndRestsRaised) {
    runCoro(
        summaries().generateSummary(entry.id, QStringLiteral("zh"), SummaryType::basic, kLongText));
    SummaryResultWidget* basic = card(SummaryType::basic);
    ASSERT_TRUE(basic->isVisible());
    auto* frame = basic->findChild<QFrame*>(QStringLiteral("summary-card"));
    ASSERT_NE(frame, nullptr);

    // This local hides the fixture's card() for the rest of the test, so another card could not be
    // made below by the plain name.
    auto* card = entranceOf<ScaleInWidget>(frame, basic);
    ASSERT_NE(card, nullptr) << "the card does not scale in";
    EXPECT_EQ(card->duration(), 400ms);
    EXPECT_EQ(card->delay(), 0ms);
    // frameAt() gives the state for a chosen time, so the curve is checked without waiting for the
    // animation: 0.95 at the start, and above full size at 200 ms, half of the 400 ms duration.
    EXPECT_DOUBLE_EQ(card->frameAt(0ms).scale, 0.95);
    EXPECT_GT(card->frameAt(200ms).scale, 1.0) << "an ease-out-back overshoots before it rests";
    bool raised = false;
    // The shadow may sit on the frame or on a wrapper around it, so each widget from the frame up
    // to the result widget, itself excluded, is tried. qobject_cast accepts the null of a widget
    // without an effect.
    for (QWidget* at = frame; at && at != basic; at = at->parentWidget()) {
        raised = raised || qobject_cast<QGraphicsDropShadowEffect*>(at->graphicsEffect());
    }
    EXPECT_TRUE(raised) << "no elevation";

    auto* content =
        entranceOf<SlideInWidget>(basic->findChild<QLabel*>(QStringLiteral("summary-text")), frame);
    ASSERT_NE(content, nullptr) << "the text does not slide in";
    EXPECT_EQ(content->direction(), SlideDirection::bottom);
    auto* actions = entranceOf<FadeInWidget>(
        basic->findChild<QLabel*>(QStringLiteral("summary-length")), frame);
    ASSERT_NE(actions, nullptr) << "the action row does not fade in";
    struct Step {
        const char* name;
        EntranceWidget* entrance;
        std::chrono::milliseconds delay;
        std::chrono::milliseconds duration;
    };
    // The steps overlap: the card runs from 0 to 400 ms, the text from 200 to 600 ms and the
    // action row from 400 to 700 ms.
    for (const Step& step :
         {Step{"content", content, 200ms, 400ms}, Step{"actions", actions, 400ms, 300ms}}) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.entrance->delay(), step.delay);
        EXPECT_EQ(step.entrance->duration(), step.duration);
    }
    // Both entrances should rest after about 700 ms; the limit of 3 s leaves room for a slow
    // machine. Editing begins only after that.
    ASSERT_TRUE(waitUntil([&] { return content->isSettled() && actions->isSettled(); }, 3s));

    basic->runAction(QStringLiteral("edit"));
    auto* editor = basic->findChild<QPlainTextEdit*>(QStringLiteral("summary-editor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->placeholderText(), QStringLiteral("Edit summary content..."));
    EXPECT_EQ(editor->palette().color(QPalette::PlaceholderText), QColor(0xCC, 0xCC, 0xCC));
}
