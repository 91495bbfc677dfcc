/*
 * Checks how labels fit text into the width they get: clamped to a number of lines, elided on one
 * line, or wrapped and centred in a column. The clamped label is only asked what it would do at a
 * width. The other two sit in shown windows, where the layout is activated before sizes are read.
 */
#include "app/design_system/ClampedLabel.h"
#include "app/design_system/CentredWrap.h"
#include "app/design_system/ElidedLabel.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QWidget>

namespace {

const QString kLongText = QStringLiteral(
    "A long meeting preview that goes on well past two lines at this width, so that the "
    "label has to end its last shown line with an ellipsis rather than show part of a third.");

TEST(ClampedLabelTest, ShowsAtMostItsLinesAndEndsLongTextWithAnEllipsis) {
    const struct {
        QString text;
        int maxLines;
        int width;
        bool elided;
    } cases[] = {
        {kLongText, 2, 200, true},
        {kLongText, 3, 200, true},
        {QStringLiteral("short"), 2, 200, false},
        {kLongText, 2, 4000, false},
    };
    for (const auto& c : cases) {
        ClampedLabel label(c.maxLines);
        label.setText(c.text);
        // The width is passed in, so the label needs neither a window nor a layout here.
        const QStringList lines = label.visibleLines(c.width);
        EXPECT_LE(lines.size(), c.maxLines) << c.width;
        EXPECT_EQ(label.isElided(c.width), c.elided) << c.maxLines << " " << c.width;
        // Height follows the lines shown, not the maximum allowed, so a short text leaves no blank
        // line below it.
        EXPECT_EQ(label.heightForWidth(c.width),
                  int(lines.size()) * label.fontMetrics().lineSpacing());
        for (const QString& line : lines) {
            EXPECT_LE(label.fontMetrics().horizontalAdvance(line), c.width);
        }
        // The whole text stays the label's text.
        EXPECT_EQ(label.text(), c.text);
    }
}

TEST(ElidedLabelTest, ANarrowLabelEndsItsTextWithAnEllipsis) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new ElidedLabel;
    label->setText(QStringLiteral("Orvanta and a rather long product name"));
    layout->addWidget(label);
    window.resize(60, 40);
    window.show();
    // Applies the new size at once; otherwise the label could still have its old geometry when it
    // is read.
    layout->activate();
    // A larger minimum would let the layout keep the label too wide, and its text would not need
    // cutting.
    EXPECT_LT(label->minimumSizeHint().width(), 60);
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026))) << label->shownText().toStdString();
    window.resize(600, 40);
    layout->activate();
    // Once there is room the full text returns, so the shortened form must not replace the stored
    // one.
    EXPECT_EQ(label->shownText(), label->text());
}

TEST(CentredWrapTest, AWrappedLabelGetsTheHeightItsTextNeeds) {
    // The widths lie on both sides of the 480 limit: up to 420 the window decides the label's
    // width, at 900 the limit does.
    for (int width : {160, 260, 420, 900}) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* label = new QLabel(kLongText + QLatin1Char(' ') + kLongText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        column->addStretch();
        addCentredWrapped(column, label, 480);
        column->addStretch();
        window.resize(width, 900);
        window.show();
        column->activate();
        EXPECT_LE(label->width(), 480);
        // Wrapping makes height depend on width, so the height is checked against the width the
        // label really got.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << width;
        // Centred in the window.
        EXPECT_LE(std::abs(label->geometry().center().x() - window.rect().center().x()), 2)
            << width;
    }
}

} // namespace
