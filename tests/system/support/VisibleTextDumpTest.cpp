/*
 * Runs VisibleTextDump::json() on real widget trees: each test builds and shows a window, parses
 * the dump and compares its items with what the widgets should show. Most expectations find their
 * widget through itemsOf, by kind and by the end of the object path, so the object names tie the
 * two together. The cases cover fit verdicts, text below and on an overlay, widgets with graphics
 * effects, and rows scrolled partly out of view. Widgets need a QApplication to exist before the
 * tests run.
 */
#include "tests/system/support/VisibleTextDump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Paints its text itself, as the program's custom widgets do.
class PaintsItsText : public QWidget {
public:
    explicit PaintsItsText(QString text)
        : m_text(std::move(text)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The point is the left end of the baseline, not the top of the text, so the glyphs rise
        // from y 20 and need a little room below it.
        painter.drawText(QPointF(4, 20), m_text);
    }

private:
    QString m_text;
};

// The label has no parent yet: the caller must put it in a layout or call setParent, and the
// window then deletes it.
QLabel* labelNamed(const QString& name, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    return label;
}

// The dump's entries of one kind whose object path ends in `name`.
QList<QJsonObject> itemsOf(const QJsonDocument& dump, const QString& name, const QString& kind) {
    QList<QJsonObject> found;
    const QJsonArray items = dump.object().value(QStringLiteral("items")).toArray();
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        // The path is compared by its ending, so "whole" finds "QWidget/whole". A name that ends
        // another one matches both: "card" would also find "in-card".
        if (item.value(QStringLiteral("kind")).toString() == kind &&
            item.value(QStringLiteral("path")).toString().endsWith(name)) {
            found.append(item);
        }
    }
    return found;
}

// A missing key reads as false, so an item without a verdict counts as not fitting.
bool fits(const QJsonObject& item) {
    return item.value(QStringLiteral("fits")).toBool();
}

TEST(VisibleTextDumpTest, ReportsEachVisibleTextAndWhetherItFits) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(labelNamed(QStringLiteral("whole"), QStringLiteral("Session")));
    QLabel* narrow = labelNamed(QStringLiteral("narrow"), QStringLiteral("Start Transcription"));
    // Far narrower than the text on one line, while the height is left to the layout, so the width
    // alone fails.
    narrow->setFixedWidth(30);
    column->addWidget(narrow);
    QLabel* low = labelNamed(QStringLiteral("low"), QStringLiteral("Session settings"));
    // Lower than a line of text, so the height check fails although the width is enough.
    low->setFixedHeight(5);
    column->addWidget(low);
    QLabel* wrapped = labelNamed(QStringLiteral("wrapped"),
                                 QStringLiteral("A hint long enough to need a few lines here"));
    wrapped->setWordWrap(true);
    // Room for about one line, while the hint wraps to several at this width; heightForWidth()
    // then asks for more than 20.
    wrapped->setFixedSize(80, 20);
    column->addWidget(wrapped);
    auto* painted = new PaintsItsText(QStringLiteral("会议"));
    painted->setObjectName(QStringLiteral("painted"));
    painted->setMinimumSize(100, 30);
    column->addWidget(painted);
    QLabel* hidden = labelNamed(QStringLiteral("hidden"), QStringLiteral("Hidden"));
    column->addWidget(hidden);
    // Hiding a child explicitly before the window is shown makes show() leave it hidden.
    hidden->hide();
    window.show();

    const QJsonDocument dump = QJsonDocument::fromJson(VisibleTextDump::json());
    // Most labels are expected twice, once from the widget itself and once from what it paints,
    // and both readings must agree on the fit. Where the count is 0 the `fits` value is not used.
    const struct {
        const char* name;
        const char* kind;
        int count;
        bool fits;
    } cases[] = {
        {"whole", "label", 1, true},    {"whole", "painted", 1, true},
        {"narrow", "label", 1, false},  {"narrow", "painted", 1, false},
        {"low", "label", 1, false},     {"low", "painted", 1, false},
        {"wrapped", "label", 1, false}, {"painted", "painted", 1, true},
        {"hidden", "label", 0, true},   {"hidden", "painted", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.kind);
        const QList<QJsonObject> found =
            itemsOf(dump, QString::fromLatin1(c.name), QString::fromLatin1(c.kind));
        // Must stop the test on a mismatch, since first() below may not be called on an empty
        // list.
        ASSERT_EQ(found.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(fits(found.first()), c.fits)
                << found.first().value(QStringLiteral("why")).toString().toStdString();
        }
    }
    // Text outside Latin-1 has to come through recording and JSON unchanged.
    EXPECT_EQ(itemsOf(dump, QStringLiteral("painted"), QStringLiteral("painted"))
                  .first()
                  .value(QStringLiteral("text"))
                  .toString(),
              QStringLiteral("会议"));
}

// A modal overlay over the window dims what lies below it on purpose, whether or not it lets
// the mouse through (a scrim, a fade); the page below is a sibling of the overlay, the label
// within it.
TEST(VisibleTextDumpTest, TextUnderAnOverlayIsCoveredAndTextOnItIsPainted) {
    for (const bool letsMouseThrough : {false, true}) {
        SCOPED_TRACE(letsMouseThrough ? "lets the mouse through" : "takes the mouse");
        QWidget window;
        window.resize(300, 200);
        auto* page = new QWidget(&window);
        page->setGeometry(window.rect());
        auto* below = labelNamed(QStringLiteral("below"), QStringLiteral("History"));
        // Placed by hand rather than by a layout, which would set the page and the overlay side by
        // side instead of one on the other.
        below->setParent(page);
        below->setGeometry(10, 10, 100, 30);
        // Created after the page, so it comes later among the window's children and is stacked
        // above it; coveredAt depends on that order.
        auto* overlay = new QWidget(&window);
        overlay->setObjectName(QStringLiteral("overlay"));
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents, letsMouseThrough);
        overlay->setGeometry(window.rect());
        auto* card = new QWidget(overlay);
        card->setGeometry(0, 0, 200, 150);
        // The label sits at y 100 to 130, clear of the one below at y 10 to 40. Nothing is stacked
        // above it or its ancestors, so it must stay "painted" although it is part of the cover.
        auto* onTop = labelNamed(QStringLiteral("on-top"), QStringLiteral("Refresh"));
        onTop->setParent(card);
        onTop->setGeometry(10, 100, 100, 30);
        window.show();

        const QJsonDocument dump = QJsonDocument::fromJson(VisibleTextDump::json());
        EXPECT_EQ(itemsOf(dump, QStringLiteral("below"), QStringLiteral("covered")).size(), 1);
        // "covered" replaces "painted" for a run; the same text must not appear under both.
        EXPECT_TRUE(itemsOf(dump, QStringLiteral("below"), QStringLiteral("painted")).isEmpty());
        EXPECT_EQ(itemsOf(dump, QStringLiteral("on-top"), QStringLiteral("painted")).size(), 1);
    }
}

// A widget with a graphics effect is drawn through a pixmap; its text is painted text all the
// same, and the effect stays on.
TEST(VisibleTextDumpTest, TextOfAWidgetWithAGraphicsEffectIsPainted) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* faded = labelNamed(QStringLiteral("faded"), QStringLiteral("Auto Detect"));
    // Here the effect sits on the label itself, while the shadow further down sits on the label's
    // parent; text must be found in both arrangements.
    auto* fade = new QGraphicsOpacityEffect(faded);
    fade->setOpacity(0.6);
    faded->setGraphicsEffect(fade);
    column->addWidget(faded);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("card"));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(12);
    card->setGraphicsEffect(shadow);
    auto* inCard = new QVBoxLayout(card);
    inCard->addWidget(labelNamed(QStringLiteral("in-card"), QStringLiteral("Meeting notes")));
    column->addWidget(card);
    window.show();

    const QJsonDocument dump = QJsonDocument::fromJson(VisibleTextDump::json());
    for (const char* name : {"faded", "in-card"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(itemsOf(dump, QString::fromLatin1(name), QStringLiteral("painted")).size(), 1);
    }
    // Taking the dump must leave the effects switched on, as the window goes on being drawn with
    // them.
    EXPECT_TRUE(fade->isEnabled());
    EXPECT_TRUE(shadow->isEnabled());
}

TEST(VisibleTextDumpTest, TextScrolledOutOfAViewportIsNotCut) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* scroll = new QScrollArea;
    scroll->setFixedHeight(60);
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    for (int i = 0; i < 12; ++i) {
        rows->addWidget(
            labelNamed(QStringLiteral("row%1").arg(i), QStringLiteral("Row %1").arg(i)));
    }
    // Called once the page's layout is filled, as the scroll area shows the page at the size it
    // has by then.
    scroll->setWidget(page);
    column->addWidget(scroll);
    window.show();
    // Delivers the pending layout requests, so that the scroll range read next is up to date.
    QCoreApplication::sendPostedEvents();
    // setValue() clamps to the range; with a smaller maximum the later offsets would all repeat
    // the same position.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 30);

    // Every offset of the first rows: some leave a row half out of the viewport.
    for (int offset = 0; offset <= 30; ++offset) {
        scroll->verticalScrollBar()->setValue(offset);
        const QJsonDocument dump = QJsonDocument::fromJson(VisibleTextDump::json());
        const QJsonArray items = dump.object().value(QStringLiteral("items")).toArray();
        // Without this an empty dump would pass, as the loop below would check nothing.
        ASSERT_FALSE(items.isEmpty());
        for (const QJsonValue& value : items) {
            const QJsonObject item = value.toObject();
            // Covers the label items as well as the painted ones. The painted runs rely on cutOf
            // recognising the viewport's edge: a row half out of view is scrolled, not cut.
            EXPECT_TRUE(fits(item))
                << "offset " << offset << ": "
                << item.value(QStringLiteral("text")).toString().toStdString() << ": "
                << item.value(QStringLiteral("why")).toString().toStdString();
        }
    }
}

} // namespace
