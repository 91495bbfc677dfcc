/*
 * Predicts, from widget state and style metrics rather than from painting, where a label, button,
 * line edit or combo box puts its text and whether the text fits there. Each of the four measuring
 * functions fills a TextPlacement that starts out as fitting, and the checks can only turn that
 * verdict to false. The height check runs last, so when width and height both fail, the height
 * reason is the one left in `why`.
 */
#include "tests/system/support/TextFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>

namespace {

// A side of 1,048,576 pixels, so the layout rectangle puts no practical limit on the text being
// measured.
constexpr int kUnbounded = 1 << 20;

// With AutoText the label picks its format from the text itself, so the same Qt heuristic is asked
// here; otherwise tags would be measured as visible characters.
bool isRichLabel(const QLabel& label) {
    return label.textFormat() == Qt::RichText ||
           (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

// The size the text takes on one line (or its own line breaks), unwrapped.
QSize unwrappedSize(const QLabel& label, QString* plain) {
    if (isRichLabel(label)) {
        QTextDocument document;
        document.setDefaultFont(label.font());
        // The document's default margin would add empty pixels on every side and make a fitting
        // label look too large.
        document.setDocumentMargin(0);
        document.setHtml(label.text());
        *plain = document.toPlainText();
        // Fractions round up, so a width of 40.2 asks for 41 pixels and a text that overruns by
        // part of a pixel is not taken as fitting.
        return QSize(static_cast<int>(std::ceil(document.idealWidth())),
                     static_cast<int>(std::ceil(document.size().height())));
    }
    *plain = label.text();
    const QFontMetrics metrics(label.font());
    return metrics.boundingRect(QRect(0, 0, kUnbounded, kUnbounded), Qt::TextExpandTabs, *plain)
        .size();
}

// Eliding is not considered here: it shortens a line but does not lower it. An exact match fits; a
// need of 17 in a height of 5 fails.
void checkHeight(TextPlacement& placement, int need, int have) {
    if (have < need) {
        placement.fits = false;
        placement.why = QStringLiteral("line height %1 > height %2").arg(need).arg(have);
    }
}

// Text that is elided on purpose may be wider than its space, so `elides` has to be set before
// this is called.
void checkWidth(TextPlacement& placement, int need, int have) {
    if (have < need && !placement.elides) {
        placement.fits = false;
        placement.why = QStringLiteral("text advance %1 > width %2").arg(need).arg(have);
    }
}

} // namespace

QString TextFit::withoutMnemonics(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An ampersand is skipped and the character after it is copied unread, which is how a
        // doubled one survives once: "Save && &Quit" becomes "Save & Quit". An ampersand at the
        // very end has nothing to mark and is kept.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        shown.append(text[i]);
    }
    return shown;
}

TextPlacement TextFit::ofLabel(const QLabel& label) {
    TextPlacement placement;
    const int margin = label.margin();
    // contentsRect() leaves out the frame but not the label's own margin, which is taken off here
    // on all four sides.
    const QRect contents = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    const QSize unwrapped = unwrappedSize(label, &placement.text);
    // A label that clamps its lines reports the height it shows, the last line elided.
    placement.wrap = label.wordWrap() || label.inherits("ClampedLabel");
    // The classes are matched by their meta-object name, so this code needs no header of theirs;
    // renaming one of them would silently change the verdict.
    placement.elides = label.inherits("ElidedLabel") || label.inherits("ClampedLabel");
    if (placement.wrap) {
        // heightForWidth() answers for the whole widget, margins included, so it is compared with
        // the label's full height and not with `contents`. A label 20 high that needs 48 for its
        // width does not fit.
        const int need = label.heightForWidth(label.width());
        placement.textRect = contents;
        if (need > label.height()) {
            placement.fits = false;
            placement.why =
                QStringLiteral("height %1 < height for width %2").arg(label.height()).arg(need);
        }
        return placement;
    }
    // The rectangle is cut down to the contents so that it stays inside the label, while the
    // checks below use the uncut size: a text 120 wide in 30 pixels gets a rectangle 30 wide and
    // still fails.
    placement.textRect = QStyle::alignedRect(label.layoutDirection(), label.alignment(),
                                             unwrapped.boundedTo(contents.size()), contents);
    checkWidth(placement, unwrapped.width(), contents.width());
    checkHeight(placement, unwrapped.height(), contents.height());
    return placement;
}

TextPlacement TextFit::ofButton(const QAbstractButton& button) {
    TextPlacement placement;
    placement.text = withoutMnemonics(button.text());
    const QFontMetrics metrics(button.font());
    const int advance = metrics.horizontalAdvance(placement.text);
    const bool hasIcon = !button.icon().isNull();
    QStyleOptionButton option;
    option.initFrom(&button);
    // The style gets the raw text with its ampersands, as the button itself would pass it; only
    // the measured and reported text has them removed.
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    QRect contents = button.rect();
    // The width needed starts as the text alone and grows by the icon and a gap of 4 where the
    // icon sits beside the text: an advance of 50 with a 16 pixel icon needs 70.
    int need = advance;
    Qt::Alignment alignment = Qt::AlignCenter;
    if (qobject_cast<const QPushButton*>(&button) != nullptr) {
        contents = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
        need += hasIcon ? button.iconSize().width() + 4 : 0;
    } else if (qobject_cast<const QCheckBox*>(&button) != nullptr) {
        // This rectangle leaves out the indicator, so the text is measured against the room beside
        // it. alignedRect mirrors the left alignment in a right-to-left layout.
        contents = button.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &button);
        alignment = Qt::AlignLeft | Qt::AlignVCenter;
    } else if (qobject_cast<const QRadioButton*>(&button) != nullptr) {
        contents = button.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &button);
        alignment = Qt::AlignLeft | Qt::AlignVCenter;
    } else if (const auto* tool = qobject_cast<const QToolButton*>(&button)) {
        if (hasIcon && tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) {
            need += button.iconSize().width() + 4;
        }
    }
    placement.textRect =
        QStyle::alignedRect(button.layoutDirection(), alignment,
                            QSize(need, metrics.height()).boundedTo(contents.size()), contents);
    checkWidth(placement, need, contents.width());
    checkHeight(placement, metrics.height(), contents.height());
    return placement;
}

TextPlacement TextFit::ofLineEdit(const QLineEdit& edit) {
    TextPlacement placement;
    // A line edit scrolls its text and elides its placeholder: only its line height can be cut.
    placement.elides = true;
    // In the other echo modes the typed text is not shown as such, so it is kept out of the result
    // and the placeholder is used. addWidget in the dump names the item's kind by the same
    // condition; the two must agree.
    placement.text = edit.echoMode() == QLineEdit::Normal ? edit.text() : QString();
    if (placement.text.isEmpty()) {
        placement.text = edit.placeholderText();
    }
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    // Text margins set on the edit come on top of what the style reserves, so they are subtracted
    // separately.
    const QRect contents =
        edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit) -
        edit.textMargins();
    const QFontMetrics metrics(edit.font());
    const QSize size(metrics.horizontalAdvance(placement.text), metrics.height());
    placement.textRect = QStyle::alignedRect(edit.layoutDirection(), edit.alignment(),
                                             size.boundedTo(contents.size()), contents);
    checkHeight(placement, metrics.height(), contents.height());
    return placement;
}

TextPlacement TextFit::ofComboBox(const QComboBox& combo) {
    TextPlacement placement;
    // The style elides the current text to the edit field.
    placement.elides = true;
    placement.text = combo.currentText();
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    // Styles may place the edit field differently for editable and frameless combos, so both flags
    // must be set before the field is queried.
    option.editable = combo.isEditable();
    option.frame = combo.hasFrame();
    option.currentText = combo.currentText();
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, &combo);
    const QFontMetrics metrics(combo.font());
    const QSize size(metrics.horizontalAdvance(placement.text), metrics.height());
    placement.textRect =
        QStyle::alignedRect(combo.layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter,
                            size.boundedTo(field.size()), field);
    checkHeight(placement, metrics.height(), field.height());
    return placement;
}
