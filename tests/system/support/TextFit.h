#pragma once

#include <QRect>
#include <QString>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;

// Where a widget paints its text (in the widget's coordinates) and whether the text fits there:
// one line within the width (or the widget elides it on purpose) and its line height within the
// height; a wrapped label at least as tall as its height for its width.
struct TextPlacement {
    QString text;
    QRect textRect;
    bool wrap = false;
    bool elides = false;
    bool fits = true;
    QString why;
};

class TextFit {
public:
    static TextPlacement ofLabel(const QLabel& label);
    static TextPlacement ofButton(const QAbstractButton& button);
    static TextPlacement ofLineEdit(const QLineEdit& edit);
    static TextPlacement ofComboBox(const QComboBox& combo);

    // The text as shown: mnemonic ampersands gone, a doubled one kept once.
    static QString withoutMnemonics(const QString& text);
};
